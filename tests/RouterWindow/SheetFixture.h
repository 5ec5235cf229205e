// The sheets' tests: a routing model on the simulated Mac with the TOLVI Audio Bridge driver installed
// (the model tests' fixture), the window's sheet requests, and a stand-in for the window's content with
// the sheets' presenter attached, as the root view attaches it.
#pragma once

#include "ModelFixture.h"
#include "WindowTestSupport.h"

#include <Button.h>
#include <RouterSheets.h>
#include <Sheet.h>
#include <SheetRequests.h>

#include <QTest>
#include <QWidget>

#include <memory>
#include <ostream>

// QString in test failures as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace sheettest {

using modeltest::bridgeUID;
using modeltest::headsetUID;
using modeltest::interfaceUID;
using modeltest::micUID;
using modeltest::speakersUID;

inline constexpr const char* musicID = "com.example.Music";
inline constexpr const char* callID = "com.example.VideoCall";
inline constexpr const char* browserID = "com.example.Browser";

// The window's content until the root view is attached: its header, two empty columns and its hint,
// made of the window's building blocks. `addInput` is its "Add input" button.
std::unique_ptr<QWidget> makeStandInWindow(const QPalette& palette, router::Button** addInput = nullptr);

// Pictures of a sheet over its window: the window, the sheet's shadow and the sheet where it stands.
QImage sheetOverWindow(QWidget& window, QWidget& sheet);
QString saveSheetPicture(QWidget& window, QWidget& sheet, const QString& name);

class SheetTest : public modeltest::ModelTest {
protected:
    void SetUp() override {
        router::test::app();
        ModelTest::SetUp();
    }
    void TearDown() override {
        window.reset(); // the sheets and their presenter, before the model they show
        ModelTest::TearDown();
    }

    // Starts a new simulated Mac from world(), for tests that go through several.
    void restartHost() {
        window.reset();
        model.reset();
        h.reset();
        h = host::Host::start(world());
    }

    // A model with an empty patch, filled lists and a running engine, but no tick: what it publishes
    // changes when the test calls tick() or a refresh.
    router::RouterModel& ready() {
        storePatch(R"({"sources":[],"outputs":[],"cables":[]})");
        restoredModel();
        model->engine().start();
        model->tick();
        return *model;
    }

    // The stand-in window with the presenter attached; not shown yet.
    QWidget& makeWindow(const QPalette& palette = router::test::lightPalette()) {
        window = makeStandInWindow(palette, &addInput);
        window->resize(960, 640);
        sheets = new router::RouterSheets(*window, requests, *model);
        return *window;
    }
    QWidget& showWindow(const QPalette& palette = router::test::lightPalette()) {
        makeWindow(palette);
        router::test::showAndSettle(*window);
        QTest::qWait(0); // the presenter attaches sheets once the window is on screen
        router::test::settle();
        return *window;
    }

    router::Sheet* presented() const { return sheets ? sheets->presented() : nullptr; }
    // Presses a key the way a person does: into the focused control of the active sheet.
    static void press(QWidget& sheet, Qt::Key key) {
        QWidget* target = sheet.focusWidget() ? sheet.focusWidget() : &sheet;
        QTest::keyClick(target, key);
        router::test::settle();
    }
    // Clicks the middle of `widget` through its window, as the window system delivers a person's click:
    // a window that a sheet blocks takes none.
    static void click(QWidget& widget) {
        QWidget* top = widget.window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget.mapTo(top, widget.rect().center()));
        router::test::settle();
    }

    router::SheetRequests requests;
    std::unique_ptr<QWidget> window;
    router::RouterSheets* sheets = nullptr; // owned by the window
    router::Button* addInput = nullptr;
};

} // namespace sheettest
