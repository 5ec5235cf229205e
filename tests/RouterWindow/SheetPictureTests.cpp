// Pictures of each sheet over the window, in a light and a dark palette, written into the build
// folder's pictures/ to be looked at.
#include "SheetFixture.h"

#include <AddSourceSheet.h>
#include <NameDeviceSheet.h>
#include <WelcomeGuide.h>

#include <host/Permissions.h>

#include <QFileInfo>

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
    void SetUp() override {
        SheetTest::SetUp();
        storePatch(R"({"sources":[],"outputs":[],"cables":[]})");
        preferences->setSawWelcomeGuide(true);
        ASSERT_TRUE(h->processes().setPlaying(musicID, true));
        startModel();
    }
    void picture(const QString& sheet, const char* palette) {
        router::Sheet* shown = presented();
        ASSERT_NE(shown, nullptr) << sheet.toStdString();
        const QString path = saveSheetPicture(
            *window, *shown, QString("sheet-%1-%2%3").arg(sheet, palette, TOLVI_GALLERY_SUFFIX));
        EXPECT_GT(QFileInfo(path).size(), 0) << path.toStdString();
    }
};

TEST_F(SheetPictureTest, WritesEachSheetOverTheWindowInALightAndADarkPalette) {
    for (const auto& [name, palette] :
         {std::pair{"light", router::test::lightPalette()}, std::pair{"dark", router::test::darkPalette()}}) {
        showWindow(palette);
        requests.setShowingGuide(true);
        picture("guide", name);
        requests.setShowingGuide(false);

        requests.setNamingDevice(
            router::DeviceNaming{audiocore::Uuid::random(), std::nullopt, "Virtual Mic 2"});
        picture("name", name);
        requests.setNamingDevice(std::nullopt);

        model->refreshApps();
        requests.setAddingSource(true);
        picture("add", name);
        requests.setAddingSource(false);
        window.reset();
    }
}

} // namespace
