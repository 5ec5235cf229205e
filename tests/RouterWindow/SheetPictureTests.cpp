// Pictures of each sheet over the window, in a light and a dark palette, written into the build
// folder's pictures/ to be looked at.
#include "SheetFixture.h"

#include <Look/ApplicationIcon.h>
#include <Sheets/AddSourceSheet.h>
#include <Sheets/NameDeviceSheet.h>
#include <Sheets/WelcomeGuide.h>

#include <host/Permissions.h>

#include <QFileInfo>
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
    void picture(const QString& sheet, const char* palette) {
        router::Sheet* shown = presented();
        ASSERT_NE(shown, nullptr) << sheet.toStdString();
        const QString path = saveSheetPicture(
            *view, *shown, QString("sheet-%1-%2%3").arg(sheet, palette, TOLVI_GALLERY_SUFFIX));
        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
    }
};

TEST_F(SheetPictureTest, WritesEachSheetOverTheWindowInALightAndADarkPalette) {
    for (const auto& [name, palette] :
         {std::pair{"light", router::test::lightPalette()}, std::pair{"dark", router::test::darkPalette()}}) {
        showFirstWindow(palette);
        requests().setShowingGuide(true);
        picture("guide", name);
        requests().setShowingGuide(false);

        requests().setNamingDevice(
            router::DeviceNaming{audiocore::Uuid::random(), std::nullopt, "Virtual Mic 2"});
        picture("name", name);
        requests().setNamingDevice(std::nullopt);

        model->refreshApps();
        requests().setAddingSource(true);
        picture("add", name);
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
