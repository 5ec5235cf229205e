// Pictures of every building block, in a light and a dark palette, written into the build folder's
// pictures/ to be looked at and checked for what they must show.
#include "Gallery.h"
#include "PictureChecks.h"
#include "WindowTestSupport.h"

#include <Cards/ChannelMenu.h>
#include <Look/CableColors.h>
#include <Look/TickColumnStyle.h>
#include <PatchBay/CableShape.h>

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
        // Each cable from its dot on the left to its dot on the right, in its colour, the muted one faint.
        const auto* strip = gallery->findChild<QWidget*>("cables");
        ASSERT_TRUE(strip);
        const QPoint offset = test::placeIn(*strip, *gallery).topLeft();
        for (int i = 0; i < 8; ++i) {
            const auto [from, to] = test::galleryCableEnds(i);
            QColor color = cableColor(i);
            color.setAlphaF(i == test::kMutedGalleryCable ? 0.3f : 0.95f);
            test::expectCable(picture, CableShape{from + offset, to + offset}.path(), color,
                              palette.color(QPalette::Window), QString("cable %1").arg(i));
            EXPECT_TRUE(test::near(picture.at(from + offset), cableColor(i), 24)) << "its dot, cable " << i;
        }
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
