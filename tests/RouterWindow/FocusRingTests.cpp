// Every control that Tab reaches shows that it has the keyboard, in the window and in each sheet, in a
// light and a dark palette: its picture with the focus differs clearly from its picture without.
#include "SheetFixture.h"

#include <Sheets/AddSourceSheet.h>
#include <Sheets/NameDeviceSheet.h>
#include <Sheets/WelcomeGuide.h>

using namespace sheettest;

namespace {

// The controls inside `root` that Tab reaches now.
std::vector<QWidget*> tabStops(QWidget& root) {
    std::vector<QWidget*> stops;
    for (QWidget* w : root.findChildren<QWidget*>())
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled())
            stops.push_back(w);
    return stops;
}

// How many pixels of `w` change when Tab gives it the keyboard.
int pixelsChangedByFocus(QWidget& w) {
    QWidget* top = w.window();
    if (QWidget* focused = QApplication::focusWidget())
        focused->clearFocus();
    router::test::settle();
    const QImage before = w.grab().toImage();
    w.setFocus(Qt::TabFocusReason);
    router::test::settle();
    EXPECT_TRUE(w.hasFocus()) << top;
    const QImage after = w.grab().toImage();

    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            if (!router::test::near(before.pixelColor(x, y), after.pixelColor(x, y), 60))
                ++changed;
    return changed;
}

class FocusRingTest : public SheetTest {
protected:
    void SetUp() override {
        SheetTest::SetUp();
        // A source, a recorder fed by it, and a virtual microphone: every kind of control of a card.
        storePatch(viewtest::noPatch);
        startModel();
        model->engine().addRecorder("Recorder");
        modelTick();
        model->engine().connect(model->snapshot().sources.at(0).id, model->snapshot().outputs.at(1).id);
    }

    void expectRings(QWidget& root, const char* where) {
        const auto stops = tabStops(root);
        ASSERT_FALSE(stops.empty()) << where;
        for (QWidget* stop : stops) {
            const QString name =
                QString("%1 %2 \"%3\"").arg(where, stop->metaObject()->className(), stop->accessibleName());
            // A ring two points wide around even a small control changes a few dozen pixels at least.
            EXPECT_GE(pixelsChangedByFocus(*stop), 40) << name.toStdString();
        }
    }
};

TEST_F(FocusRingTest, EveryControlTabReachesShowsARingInBothPalettes) {
    for (const auto& [name, palette] :
         {std::pair{"light", router::test::lightPalette()}, std::pair{"dark", router::test::darkPalette()}}) {
        SCOPED_TRACE(name);
        showWindow(palette);
        tick();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        expectRings(*view, "window");

        requests().setShowingGuide(true);
        expectRings(*presented(), "guide");
        requests().setShowingGuide(false);
        requests().setNamingDevice(
            router::DeviceNaming{audiocore::Uuid::random(), std::nullopt, "Virtual Mic 2"});
        expectRings(*presented(), "naming sheet");
        requests().setNamingDevice(std::nullopt);
        requests().setAddingSource(true);
        expectRings(*presented(), "add sheet");
        requests().setAddingSource(false);
        view.reset();
    }
}

} // namespace
