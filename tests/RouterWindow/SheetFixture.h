// The sheets' tests: the router window on a routing model on the simulated Mac with the TOLVI Audio
// Bridge driver installed (the window tests' fixture), its sheet requests and the presenter it attaches,
// and what a picture of a sheet in the window must show.
#pragma once

#include "PictureChecks.h"
#include "ViewFixture.h"

#include <Controls/Button.h>
#include <Sheets/Sheet.h>
#include <Sheets/SheetPresenter.h>
#include <Sheets/SheetRequests.h>

namespace sheettest {

using modeltest::bridgeUID;
using modeltest::headsetUID;
using modeltest::interfaceUID;
using modeltest::micUID;
using modeltest::speakersUID;

using modeltest::browserID;
using modeltest::callID;
using modeltest::musicID;

// Checks a picture of the window's content with a sheet at `frame` (in the content's points): the sheet
// on the window's colour with an edge of its own, hanging from the top and centred, the content around
// it dimmed, and a shadow below it.
void expectSheetOverDimmedContent(const router::test::Picture& picture, const QRect& frame,
                                  const QPalette& palette);

class SheetTest : public viewtest::ViewTest {
protected:
    // Starts a new simulated Mac from world(), for tests that go through several.
    void restartHost() {
        view.reset();
        model.reset();
        h.reset();
        h = host::Host::start(world());
    }

    // The window on the model, shown, with whatever its presenter attaches on showing.
    router::RouterView& showWindow(const QPalette& palette = router::test::lightPalette()) {
        makeView(palette);
        router::test::showAndSettle(*view);
        QTest::qWait(0); // the presenter attaches sheets once the window is on screen
        router::test::settle();
        return *view;
    }

    router::SheetRequests& requests() const { return view->sheetRequests(); }
    router::SheetPresenter& sheets() const { return view->sheetPresenter(); }
    router::Sheet* presented() const { return view ? sheets().presented() : nullptr; }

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
};

} // namespace sheettest
