// Pictures of every building block, in a light and a dark palette, written into the build folder's
// pictures/ to be looked at and checked for what they must show.
#include "Gallery.h"
#include "PictureChecks.h"
#include "WindowTestSupport.h"

#include <Cards/ChannelMenu.h>
#include <Look/TickColumnStyle.h>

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
        SCOPED_TRACE(name);
        const auto picture =
            test::Picture::saved(*gallery, QString("blocks-%1%2").arg(name, TOLVI_GALLERY_SUFFIX));
        ASSERT_EQ(picture.rect(), gallery->rect());
        // Every block where its widget is, in the palette's colours, on the window's ground that runs
        // to the page's edges untouched.
        test::expectWidgetsPainted(picture, *gallery, palette);
        test::expectClearEdges(picture, 12, palette.color(QPalette::Window), "the page");
        test::expectNothingBlack(picture, "the page");
    }
}

// A card menu as the cards build it: a heading, ticked and unticked items, the channel submenu.
TEST(Gallery, WritesAPictureOfACardMenu) {
    for (const auto& [name, palette] :
         {std::pair{"light", test::lightPalette()}, std::pair{"dark", test::darkPalette()}}) {
        QMenu menu;
        menu.setPalette(palette);
        menu.addAction("Send to")->setEnabled(false);
        menu.addAction(ChannelMenu::itemLabel("Headphones", true));
        menu.addAction(ChannelMenu::itemLabel("Recorder", false));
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
        SCOPED_TRACE(name);
        for (QMenu* shown : {&menu, submenu}) {
            const QString file = shown == &menu ? "menu" : "menu-channels";
            const auto picture =
                test::Picture::saved(*shown, QString("%1-%2%3").arg(file, name, TOLVI_GALLERY_SUFFIX));
            test::expectMenu(picture, *shown, palette);
            test::expectNothingBlack(picture, file);
        }
    }
}

} // namespace
} // namespace router
