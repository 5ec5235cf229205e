// Pictures of every building block, in a light and a dark palette, written into the build folder's
// pictures/ to be looked at.
#include "Gallery.h"
#include "WindowTestSupport.h"

#include <Cards/ChannelMenu.h>
#include <Look/TickColumnStyle.h>

#include <QFileInfo>
#include <QMenu>

#include <gtest/gtest.h>

namespace router {
namespace {

#ifndef TOLVI_GALLERY_SUFFIX
#define TOLVI_GALLERY_SUFFIX ""
#endif

TEST(Gallery, WritesPicturesOfEveryBlockInALightAndADarkPalette) {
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

// A card menu as the cards build it: a heading, ticked and unticked items, the channel submenu.
TEST(Gallery, WritesAPictureOfACardMenu) {
    for (const auto& [name, palette] :
         {std::pair{"light", test::lightPalette()}, std::pair{"dark", test::darkPalette()}}) {
        QMenu menu;
        menu.setPalette(palette);
        menu.addAction("Send to")->setEnabled(false);
        menu.addAction(TickColumnStyle::itemLabel("Headphones", true));
        menu.addAction(TickColumnStyle::itemLabel("Recorder", false));
        menu.addSeparator();
        const std::vector<int> channels{2, 3};
        QMenu* submenu = ChannelMenu::add(menu, 4, channels, true, [](std::vector<int>) {});
        submenu->setPalette(palette);
        menu.addSeparator();
        menu.addAction("Remove input");
        TickColumnStyle::apply(menu);
        menu.popup(QPoint(0, 0));
        submenu->popup(QPoint(0, 0));
        test::settle();
        test::savePicture(menu, QString("menu-%1%2").arg(name, TOLVI_GALLERY_SUFFIX));
        test::savePicture(*submenu, QString("menu-channels-%1%2").arg(name, TOLVI_GALLERY_SUFFIX));
    }
}

} // namespace
} // namespace router
