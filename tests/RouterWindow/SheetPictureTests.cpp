// Pictures of each sheet in the window, over its dimmed content, in a light and a dark palette, written
// into the build folder's pictures/ to be looked at and checked for what they must show.
#include "SheetFixture.h"

#include <Look/ApplicationIcon.h>
#include <Sheets/AddSourceSheet.h>
#include <Sheets/NameDeviceSheet.h>
#include <Sheets/SheetBackdrop.h>
#include <Sheets/WelcomeGuide.h>

#include <host/Permissions.h>

#include <QPainter>

using namespace sheettest;

namespace {

#ifndef TOLVI_GALLERY_SUFFIX
#define TOLVI_GALLERY_SUFFIX ""
#endif

class SheetPictureTest : public SheetTest {
protected:
    // A Mac on which the microphone was refused, so the guide shows a warning with its button.
    host::World world() override {
        host::World w = SheetTest::world();
        w.permissions.microphone = AVAuthorizationStatusDenied;
        return w;
    }
    // The window as it first opens: the starting patch, live, at the program's first size.
    void SetUp() override {
        SheetTest::SetUp();
        storePatch(viewtest::noPatch);
        ASSERT_TRUE(h->processes().setPlaying(musicID, true));
        startModel();
    }
    void showFirstWindow(const QPalette& palette) {
        showWindow(palette);
        view->resize(960, 660);
        router::test::settle();
    }
    // The window with the sheet in it, as the window draws itself.
    void picture(const QString& sheet, const char* name, const QPalette& palette) {
        SCOPED_TRACE(sheet.toStdString() + " " + name);
        router::Sheet* shown = presented();
        ASSERT_NE(shown, nullptr);
        const auto picture = router::test::Picture::saved(
            *view, QString("sheet-%1-%2%3").arg(sheet, name, TOLVI_GALLERY_SUFFIX));
        expectSheetOverDimmedContent(picture, sheets().backdrop().sheetFrame(), palette);
        // The sheet's own parts, each where its widget is, whole, in the palette's colours.
        const QRect frame = sheets().backdrop().sheetFrame();
        ASSERT_EQ(router::test::placeIn(*shown, *view), frame);
        QImage inside = picture.image().copy(
            QRectF(QPointF(frame.topLeft()) * picture.ratio(), QSizeF(frame.size()) * picture.ratio())
                .toAlignedRect());
        inside.setDevicePixelRatio(picture.ratio());
        router::test::expectWidgetsPainted(router::test::Picture(inside), *shown, palette);
    }
};

TEST_F(SheetPictureTest, WritesEachSheetOverTheWindowInALightAndADarkPalette) {
    for (const auto& [name, palette] :
         {std::pair{"light", router::test::lightPalette()}, std::pair{"dark", router::test::darkPalette()}}) {
        showFirstWindow(palette);
        requests().setShowingGuide(true);
        picture("guide", name, palette);
        requests().setShowingGuide(false);

        requests().setNamingDevice(
            router::DeviceNaming{audiocore::Uuid::random(), std::nullopt, "Virtual Mic 2"});
        picture("name", name, palette);
        requests().setNamingDevice(std::nullopt);

        model->refreshApps();
        requests().setAddingSource(true);
        picture("add", name, palette);
        requests().setAddingSource(false);
        view.reset();
    }
}

// The application's icon at the sizes a desktop shows it, from the title bar to the guide's header and
// a large dock.
TEST(ApplicationIconPicture, WritesTheIconAtSeveralSizes) {
    const int sizes[] = {16, 32, 48, 128, 256};
    QImage sheet(QSize(16 + 32 + 48 + 128 + 256 + 6 * 12, 256 + 24) * 2, QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(2);
    for (const auto& [name, palette] :
         {std::pair{"light", router::test::lightPalette()}, std::pair{"dark", router::test::darkPalette()}}) {
        sheet.fill(palette.color(QPalette::Window));
        QPainter painter(&sheet);
        int x = 12;
        for (const int side : sizes) {
            router::ApplicationIcon::icon().paint(&painter, QRect(x, 12 + (256 - side) / 2, side, side));
            x += side + 12;
        }
        painter.end();
        const QString path = QString("%1/app-icon-%2.png").arg(TOLVI_PICTURE_DIR, name);
        EXPECT_TRUE(sheet.save(path)) << path.toStdString();
    }
}

} // namespace
