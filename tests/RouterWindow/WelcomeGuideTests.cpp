// The welcome guide's checks in every state of the Mac they look at, followed live while it is open.
#include "SheetFixture.h"

#include <Controls/Banner.h>
#include <Look/SymbolView.h>
#include <Look/Theme.h>
#include <Sheets/SheetBackdrop.h>
#include <Sheets/WelcomeGuide.h>

#include <VirtualDevices.h>

#include <host/Permissions.h>

#include <QLayout>

using namespace sheettest;
using router::Banner;
using router::WelcomeGuide;
using Check = WelcomeGuide::Check;

namespace {

constexpr OSStatus failure = 'fail';

const QString micGood = "Microphone access is allowed.";
const QString micBad = "Microphone access is off, so inputs are silent.";
const QString driverGood = "The TOLVI Audio Bridge driver is installed.";
const QString driverOlder = "An older TOLVI Audio Bridge driver is installed. Run the TOLVI Router installer "
                            "again to make your own virtual devices.";
const QString driverMissing = "The TOLVI Audio Bridge driver is missing, so other apps cannot hear TOLVI "
                              "Router. Run the TOLVI Router installer again.";
const QString appsGood = "Apps can be added as inputs. The first time, macOS asks to let TOLVI Router record "
                         "what your Mac plays: allow it.";
const QString appsBad = "Adding apps as inputs needs macOS 14.2 or later; microphones and other inputs work.";
const QString menuBar = "Closing the window keeps routing running in the menu bar, where you can also open "
                        "TOLVI Router at login.";

enum class Driver { current, older, missing };

class GuideTest : public SheetTest {
protected:
    // Builds the simulated Mac from the fixture's fields; openGuide restarts the host, so a
    // changed field shows on the next openGuide. Microphone requests are left waiting, so a test
    // can answer them later with answerMicrophoneRequests.
    host::World world() override {
        host::World w = SheetTest::world();
        if (driver == Driver::missing)
            w.root.clear(); // no plug-in folder: the driver is not installed
        w.permissions.microphone = microphone;
        w.permissions.microphoneAnswer = host::PermissionsConfig::Answer::Wait;
        w.osVersion = os;
        return w;
    }
    // A started model on the Mac the fields describe, and the guide over the window.
    WelcomeGuide& openGuide() {
        restartHost();
        // An older driver is simulated as a failing read of the virtual device list. The fault
        // goes in before startModel so that the model's first read already fails, and it stays
        // until faults().clear(), which the live test relies on.
        if (driver == Driver::older)
            h->faults().failNext(host::Faults::Call::HasProperty, failure,
                                 {audiocore::VirtualDevices::listProperty, {}}, 1'000'000);
        startModel();
        // This test shows its own guide; the fixture's user has finished the presenter's, so that it
        // does not come up over this one on a slow machine.
        makeView();
        router::test::showAndSettle(*view);
        // The backdrop is parented to the view and the guide to the backdrop, so Qt deletes both
        // with the view. finished counts each call of the guide's done callback.
        auto* backdrop = new router::SheetBackdrop(*view);
        guide = new WelcomeGuide(
            *model, [this] { ++finished; }, backdrop);
        backdrop->present(*guide);
        router::test::settle();
        return *guide;
    }

    // One row as the user sees it: its symbol, colour, text and button.
    static void expectRow(const WelcomeGuide& guide, Check check, bool ok, const QString& text,
                          const QString& button = {}) {
        // Checks passed() and the visible row together, so a row cannot look right while the guide
        // reports the wrong state.
        const Banner* row = guide.checkRow(check);
        EXPECT_EQ(guide.passed(check), ok);
        EXPECT_EQ(row->text(), text);
        EXPECT_EQ(row->findChild<router::SymbolView*>()->name(),
                  ok ? "checkmark.circle.fill" : "exclamationmark.triangle.fill");
        EXPECT_EQ(row->color(), router::Theme::color(row->palette(), ok ? router::Theme::Tone::green
                                                                        : router::Theme::Tone::orange));
        // An empty button text means the row must have no button at all.
        if (button.isEmpty()) {
            EXPECT_EQ(row->button(), nullptr) << text.toStdString();
        } else {
            ASSERT_NE(row->button(), nullptr) << text.toStdString();
            EXPECT_EQ(row->button()->text(), button);
            EXPECT_TRUE(row->button()->isVisible());
        }
    }
    // The guide is as high as its content at its width: no wrapped line is cut off.
    static void expectFits(WelcomeGuide& guide) {
        router::test::settle();
        EXPECT_EQ(guide.width(), WelcomeGuide::kWidth);
        EXPECT_EQ(guide.height(), guide.layout()->totalHeightForWidth(WelcomeGuide::kWidth));
    }

    // The defaults describe a Mac on which every check passes; each test changes only what it
    // examines.
    AVAuthorizationStatus microphone = AVAuthorizationStatusAuthorized;
    Driver driver = Driver::current;
    NSOperatingSystemVersion os{15, 0, 0};
    WelcomeGuide* guide = nullptr;
    int finished = 0;
};

TEST_F(GuideTest, TheFourChecksShowEachStateOfTheMac) {
    struct Case {
        const char* name;
        AVAuthorizationStatus microphone;
        Driver driver;
        NSOperatingSystemVersion os;
        bool micOk;
        QString driverText;
        bool appsOk;
    };
    // Not decided yet counts as allowed. The apps row passes from macOS 14.2: 14.1.0 and 14.1.2
    // fail, while 14.2.0 and 15.0 pass. The driver row passes only with the current driver and has
    // no button in any case.
    const Case cases[] = {
        {"all set", AVAuthorizationStatusAuthorized, Driver::current, {15, 0, 0}, true, driverGood, true},
        {"refused, missing, 14.1",
         AVAuthorizationStatusDenied,
         Driver::missing,
         {14, 1, 0},
         false,
         driverMissing,
         false},
        {"restricted, older, 14.2",
         AVAuthorizationStatusRestricted,
         Driver::older,
         {14, 2, 0},
         false,
         driverOlder,
         true},
        {"not decided yet, 14.1.2",
         AVAuthorizationStatusNotDetermined,
         Driver::current,
         {14, 1, 2},
         true,
         driverGood,
         false},
    };
    // Each pass reopens the guide on a restarted host, so each case starts from its own Mac.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        microphone = c.microphone;
        driver = c.driver;
        os = c.os;
        WelcomeGuide& shown = openGuide();
        // Only a failing microphone row offers Open Settings.
        expectRow(shown, Check::microphone, c.micOk, c.micOk ? micGood : micBad,
                  c.micOk ? QString() : "Open Settings");
        expectRow(shown, Check::driver, c.driverText == driverGood, c.driverText);
        expectRow(shown, Check::appInputs, c.appsOk, c.appsOk ? appsGood : appsBad);
        // The menu bar row is a note that passes in every state.
        expectRow(shown, Check::menuBar, true, menuBar);
        expectFits(shown);
    }
}

TEST_F(GuideTest, TheMicrophoneRowsButtonOpensThePrivacySettings) {
    microphone = AVAuthorizationStatusDenied;
    WelcomeGuide& shown = openGuide();
    ASSERT_NE(shown.checkRow(Check::microphone)->button(), nullptr);
    click(*shown.checkRow(Check::microphone)->button());
    // The click opens exactly one URL, the model's microphone settings URL.
    EXPECT_EQ(h->processes().openedURLs(),
              std::vector<std::string>{std::string(router::RouterModel::microphoneSettingsURL)});
    EXPECT_EQ(finished, 0) << "the fix does not end the guide";
    EXPECT_TRUE(shown.isVisible());
}

TEST_F(GuideTest, TheChecksFollowTheModelWhileTheGuideIsOpen) {
    // Not decided, together with the waiting answer, leaves one request pending, and it shows as
    // allowed until it is answered.
    microphone = AVAuthorizationStatusNotDetermined;
    driver = Driver::older;
    WelcomeGuide& shown = openGuide();
    expectRow(shown, Check::microphone, true, micGood);
    expectRow(shown, Check::driver, false, driverOlder);
    // Measured while the driver row holds the two-sentence older-driver text.
    const int tallerHeight = shown.height();

    // The user refuses the microphone while the guide is open.
    ASSERT_EQ(h->processes().permissions().answerMicrophoneRequests(false), 1u);
    // The refusal reaches the guide through the model, so the test waits for the row to change
    // instead of checking at once.
    ASSERT_TRUE(waitFor([&] { return !shown.passed(Check::microphone); }));
    expectRow(shown, Check::microphone, false, micBad, "Open Settings");

    // The newer driver is installed: the list of virtual devices can be read now.
    h->faults().clear();
    // The model reads the device list again, now without the fault, and the open guide follows.
    model->refreshVirtualDevices();
    router::test::settle();
    expectRow(shown, Check::driver, true, driverGood);
    expectFits(shown);
    EXPECT_LT(shown.height(), tallerHeight) << "the one-line text takes less room";
}

TEST_F(GuideTest, ReturnAndGetStartedCallDoneAndEscapeDoesNothing) {
    WelcomeGuide& shown = openGuide();
    // Get started is the default button, which is why Return triggers it.
    EXPECT_TRUE(shown.getStartedButton()->isDefault());
    // Escape must neither call done nor close the guide.
    press(shown, Qt::Key_Escape);
    EXPECT_EQ(finished, 0);
    EXPECT_TRUE(shown.isVisible()) << "the guide has no cancel";
    press(shown, Qt::Key_Return);
    EXPECT_EQ(finished, 1);
    click(*shown.getStartedButton());
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(shown.isVisible()) << "closing is the presenter's business";
}

} // namespace
