// Pictures of every building block, in a light and a dark palette, written into the build folder's
// pictures/ to be looked at.
#include "Gallery.h"
#include "WindowTestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace router {
namespace {

#ifndef TOLVI_GALLERY_SUFFIX
#define TOLVI_GALLERY_SUFFIX ""
#endif

TEST(Gallery, WritesPicturesOfEveryBlockInALightAndADarkPalette) {
    test::app();
    for (const auto& [name, palette] :
         {std::pair{"light", test::lightPalette()}, std::pair{"dark", test::darkPalette()}}) {
        auto gallery = test::makeGallery(palette);
        gallery->resize(gallery->sizeHint());
        test::showAndSettle(*gallery);
        const QString path =
            test::savePicture(*gallery, QString("blocks-%1%2").arg(name, TOLVI_GALLERY_SUFFIX));
        EXPECT_TRUE(QFileInfo(path).size() > 0) << path.toStdString();
    }
}

} // namespace
} // namespace router
