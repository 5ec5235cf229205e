// Presenting the sheets inside the window: one at a time, over the dimmed content, closed with their
// requests, with the keyboard kept in them; the guide 0.3 s after the window's content comes on screen
// until it was finished once, the environment's switches, and the rename notification.
#include "SheetFixture.h"

#include <Foundation/NotificationCenter.h>
#include <Sheets/AddSourceSheet.h>
#include <Sheets/NameDeviceSheet.h>
#include <Sheets/SheetBackdrop.h>
#include <Sheets/WelcomeGuide.h>
#include <Sheets/WindowNotifications.h>

#include <VirtualDevices.h>

#include <QApplication>
#include <QWindow>

#include <Controls/TextField.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

using namespace sheettest;
using foundation::NotificationCenter;
using router::AddSourceSheet;
using router::DeviceNaming;
using router::NameDeviceSheet;
using router::renameVirtualDeviceNotification;
using router::SheetPresenter;
using router::WelcomeGuide;

namespace {

// Sets an environment variable for the length of a scope.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name) {
        qputenv(name, value);
    }
    ~ScopedVariable() { qunsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

class PresentingTest : public SheetTest {
protected:
    void SetUp() override {
        SheetTest::SetUp();
        ready();
    }
    // The window as the program shows it again after it was closed.
    void reopen() {
        view->hide();
        router::test::settle();
        view->show();
        QTest::qWait(0);
        router::test::settle();
    }
    // Moves the main queue's clock on by the guide's delay, less `early`, and lets the window act on it.
    static void passTheGuidesDelay(std::chrono::nanoseconds early = {}) {
        advanceClock(std::chrono::milliseconds(SheetPresenter::guideDelayMs) - early);
        router::test::settle();
    }
    // The window open (its guide finished long ago) and "New virtual device…" chosen in it.
    NameDeviceSheet* askForNewDevice() {
        showWindow();
        requests().setNamingDevice(DeviceNaming{audiocore::Uuid::random(), std::nullopt, "Virtual Mic 2"});
        router::test::settle(); // on screen, as it is before anyone can type into it
        return sheets().namingSheet();
    }
    bool sawGuide() const { return router::Preferences(configFile()).sawWelcomeGuide(); }
};

TEST_F(PresentingTest, TheGuideOpensAfterTheContentShowsUntilItWasFinishedOnce) {
    preferences->setSawWelcomeGuide(false);
    showWindow();
    EXPECT_EQ(presented(), nullptr) << "not at once";
    passTheGuidesDelay(std::chrono::nanoseconds(1));
    EXPECT_EQ(presented(), nullptr) << "not before its delay";
    advanceClock(std::chrono::nanoseconds(1));
    router::test::settle();
    ASSERT_NE(sheets().guide(), nullptr) << "once its delay has passed";
    EXPECT_TRUE(requests().showingGuide());

    // Closed without finishing it (the window closed under it): it comes back with the window, and is
    // still due the next time.
    reopen();
    ASSERT_NE(sheets().guide(), nullptr);

    press(*presented(), Qt::Key_Return); // "Get started"
    EXPECT_EQ(presented(), nullptr);
    EXPECT_FALSE(requests().showingGuide());
    EXPECT_TRUE(sawGuide()) << "stored, so it lasts across launches";

    reopen();
    passTheGuidesDelay();
    EXPECT_EQ(presented(), nullptr) << "finished once: not again";

    // The help button still opens it, at once.
    requests().setShowingGuide(true);
    ASSERT_NE(sheets().guide(), nullptr);
    click(*sheets().guide()->getStartedButton());
    EXPECT_EQ(presented(), nullptr);
}

TEST_F(PresentingTest, TheGuideVariableOpensItEvenWhenItWasFinishedAndEvenWhenEmpty) {
    preferences->setSawWelcomeGuide(true);
    const ScopedVariable variable(SheetPresenter::showGuideVariable, "");
    showWindow();
    passTheGuidesDelay(std::chrono::nanoseconds(1));
    EXPECT_EQ(presented(), nullptr);
    advanceClock(std::chrono::nanoseconds(1));
    router::test::settle();
    EXPECT_NE(sheets().guide(), nullptr);
}

TEST_F(PresentingTest, TheAddVariableOpensTheAddSheetAtOnceAndTheGuideWaitsForIt) {
    preferences->setSawWelcomeGuide(false);
    const ScopedVariable variable(SheetPresenter::showAddVariable, "");
    h->processes().startApp("com.example.Recorder"); // started since the model's last app refresh
    showWindow();
    ASSERT_NE(sheets().addSourceSheet(), nullptr);
    EXPECT_TRUE(requests().addingSource());
    passTheGuidesDelay();
    EXPECT_TRUE(requests().showingGuide()) << "asked for";
    EXPECT_NE(sheets().addSourceSheet(), nullptr) << "one sheet at a time: the guide waits";
    for (auto* row : sheets().addSourceSheet()->rows(AddSourceSheet::Section::apps))
        EXPECT_NE(row->choice().title, "Recorder") << "opening this way does not refresh the apps";

    click(*sheets().addSourceSheet()->doneButton());
    EXPECT_FALSE(requests().addingSource());
    EXPECT_NE(sheets().guide(), nullptr) << "its turn now";
}

TEST_F(PresentingTest, ASheetHangsInsideTheWindowOverItsDimmedContentAndClosesWithItsRequest) {
    showWindow();
    int addInputClicks = 0;
    QObject::connect(view->addInputButton(), &QPushButton::clicked, [&] { ++addInputClicks; });
    requests().setAddingSource(true);
    auto* sheet = sheets().addSourceSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->isWindow()) << "part of the window: it moves, minimises and closes with it";
    EXPECT_EQ(sheet->window(), view.get());
    // Centred at the top of the content, over a backdrop that covers all of it.
    const QRect frame(sheet->mapTo(view.get(), QPoint()), sheet->size());
    EXPECT_EQ(frame.size(), QSize(AddSourceSheet::kWidth, AddSourceSheet::kHeight));
    EXPECT_EQ(frame.top(), 0);
    EXPECT_LE(std::abs(frame.center().x() - view->rect().center().x()), 1);
    const auto& backdrop = sheets().backdrop();
    EXPECT_TRUE(backdrop.isVisible());
    EXPECT_EQ(backdrop.geometry(), view->rect());
    EXPECT_EQ(backdrop.sheetFrame(), frame);

    click(*view->addInputButton());
    EXPECT_EQ(addInputClicks, 0) << "the content behind the sheet takes no clicks";

    requests().setAddingSource(false); // ended elsewhere: the sheet goes
    EXPECT_EQ(presented(), nullptr);
    router::test::settle();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(backdrop.isVisible());
    click(*view->addInputButton());
    EXPECT_EQ(addInputClicks, 1);
}

TEST_F(PresentingTest, TheKeyboardStaysInTheSheetAndTabGoesRoundItsControlsOnly) {
    showWindow();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    // The keyboard was on a control of the window.
    QWidget* before = view->addInputButton();
    before->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), before);

    requests().setNamingDevice(DeviceNaming{audiocore::Uuid::random(), std::nullopt, "Virtual Mic 2"});
    router::test::settle();
    NameDeviceSheet* sheet = sheets().namingSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), sheet->field()) << "the sheet takes the keyboard";

    for (const auto key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), key);
            EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget())) << "Tab stays in the sheet";
        }
    }
    // Tab visits each of its three controls, and only those.
    std::vector<QWidget*> visited;
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.push_back(QApplication::focusWidget());
    }
    std::sort(visited.begin(), visited.end());
    std::vector<QWidget*> expected{sheet->cancelButton(), sheet->confirmButton(), sheet->field()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(visited, expected);

    // Code that hands the keyboard to a control behind the sheet does not take it out of the sheet.
    view->addOutputButton()->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(sheet->isAncestorOf(QApplication::focusWidget()));

    // Escape cancels, and the keyboard goes back where it was.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(presented(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

TEST_F(PresentingTest, ARequestMadeWhileTheWindowIsClosedIsShownWhenItOpens) {
    makeView();
    requests().setAddingSource(true);
    EXPECT_EQ(presented(), nullptr);
    router::test::showAndSettle(*view);
    QTest::qWait(0);
    EXPECT_NE(sheets().addSourceSheet(), nullptr);
}

// --- The rename notification ---

TEST_F(PresentingTest, ARenameNotificationWithAStringOpensTheRenameSheetAndAnythingElseIsIgnored) {
    showWindow();
    const audiocore::VirtualDevice podcast = audiocore::VirtualDevices::create("Podcast");
    model->refreshVirtualDevices();
    auto& center = NotificationCenter::defaultCenter();

    center.post(renameVirtualDeviceNotification);
    center.post(renameVirtualDeviceNotification, std::any(42));
    center.post(renameVirtualDeviceNotification, std::any(static_cast<const char*>(nullptr)));
    EXPECT_EQ(requests().namingDevice(), std::nullopt);
    EXPECT_EQ(presented(), nullptr);

    center.post(renameVirtualDeviceNotification, std::any(podcast.uid));
    ASSERT_TRUE(requests().namingDevice());
    EXPECT_EQ(requests().namingDevice()->uid, QString::fromStdString(podcast.uid));
    EXPECT_EQ(requests().namingDevice()->name, "Podcast");
    ASSERT_NE(sheets().namingSheet(), nullptr);
    EXPECT_EQ(sheets().namingSheet()->field()->text(), "Podcast");
    EXPECT_EQ(sheets().namingSheet()->confirmButton()->text(), "Rename");
    const auto firstId = requests().namingDevice()->id;

    // A C string is a string too, and a new request replaces the one shown.
    center.post(renameVirtualDeviceNotification, std::any(bridgeUID));
    ASSERT_TRUE(requests().namingDevice());
    EXPECT_NE(requests().namingDevice()->id, firstId);
    ASSERT_NE(sheets().namingSheet(), nullptr);
    EXPECT_EQ(sheets().namingSheet()->field()->text(), "TOLVI Audio Bridge");
}

TEST_F(PresentingTest, ThePresenterStopsListeningWhenTheWindowGoes) {
    // Requests that outlive the window they were presented over, so that what reaches them shows.
    router::SheetRequests outliving;
    auto content = std::make_unique<QWidget>();
    new SheetPresenter(*content, outliving, *model);
    content.reset();
    NotificationCenter::defaultCenter().post(renameVirtualDeviceNotification, std::any(std::string("x")));
    EXPECT_EQ(outliving.namingDevice(), std::nullopt);
}

// --- Naming ---

TEST(NameDeviceSheetTrimming, OnlySpacesAndTabsLeaveTheEndsOfAName) {
    const std::pair<QString, QString> cases[] = {
        {"  Podcast  ", "Podcast"},
        {"\tStream mix\t", "Stream mix"},
        {QString::fromUtf8("\u00a0Desk\u2003mic\u3000"),
         QString::fromUtf8("Desk\u2003mic")}, // Unicode spaces
        {"Two\n", "Two\n"},                   // line breaks stay
        {" \t ", ""},
        {"", ""},
    };
    for (const auto& [typed, kept] : cases)
        EXPECT_EQ(NameDeviceSheet::trimmed(typed), kept) << typed.toStdString();
}

TEST_F(PresentingTest, NamingANewDeviceCreatesItWithTheTrimmedNameAndRenamingRenamesIt) {
    NameDeviceSheet* sheet = askForNewDevice();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->accessibleName(), "New virtual device");
    EXPECT_EQ(sheet->field()->text(), "Virtual Mic 2");
    EXPECT_EQ(sheet->confirmButton()->text(), "Create");

    // Typing replaces the proposal, which opens selected.
    QTest::keyClicks(sheet->field(), "  Podcast  ");
    press(*sheet, Qt::Key_Return);
    ASSERT_EQ(model->virtualDevices().size(), 1u);
    const audiocore::VirtualDevice made = model->virtualDevices()[0];
    EXPECT_EQ(made.name, "Podcast");
    EXPECT_EQ(requests().namingDevice(), std::nullopt);
    EXPECT_EQ(presented(), nullptr);
    modelTick();
    ASSERT_EQ(model->snapshot().outputs.size(), 1u) << "the new device is an output at once";
    EXPECT_EQ(model->snapshot().outputs[0].deviceUID, made.uid);

    NotificationCenter::defaultCenter().post(renameVirtualDeviceNotification, std::any(made.uid));
    sheet = sheets().namingSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->field()->selectAll();
    QTest::keyClicks(sheet->field(), "Stream mix");
    click(*sheet->confirmButton());
    EXPECT_EQ(model->virtualDeviceName(made.uid), "Stream mix");
    EXPECT_EQ(presented(), nullptr);
}

TEST_F(PresentingTest, ABlankNameCannotBeConfirmedAndEscapeCancelsWithoutTheModel) {
    NameDeviceSheet* sheet = askForNewDevice();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->field(), " \t ");
    EXPECT_FALSE(sheet->confirmButton()->isEnabled());
    press(*sheet, Qt::Key_Return);
    EXPECT_TRUE(requests().namingDevice()) << "Return does nothing";
    EXPECT_TRUE(model->virtualDevices().empty());

    press(*sheet, Qt::Key_Escape);
    EXPECT_EQ(requests().namingDevice(), std::nullopt);
    EXPECT_EQ(presented(), nullptr);
    EXPECT_TRUE(model->virtualDevices().empty());
}

TEST_F(PresentingTest, TheDriverCutsLongNamesAndItsRefusalsReachTheBannerAsTheSheetCloses) {
    showWindow();
    const auto name = [&](const QString& text, const std::optional<std::string>& uid = std::nullopt) {
        requests().setNamingDevice(
            DeviceNaming{audiocore::Uuid::random(),
                         uid ? std::optional(QString::fromStdString(*uid)) : std::nullopt, "Virtual Mic"});
        NameDeviceSheet* sheet = sheets().namingSheet();
        ASSERT_NE(sheet, nullptr);
        sheet->field()->setText(text);
        press(*sheet, Qt::Key_Return);
        EXPECT_EQ(presented(), nullptr) << "closed whatever the driver said";
        EXPECT_EQ(requests().namingDevice(), std::nullopt);
    };

    name(QString(70, 'n'));
    ASSERT_EQ(model->virtualDevices().size(), 1u);
    EXPECT_EQ(model->virtualDevices()[0].name, std::string(64, 'n'));
    EXPECT_EQ(model->message(), std::nullopt);

    h->faults().failNext(host::Faults::Call::SetPropertyData, 'fail',
                         {audiocore::VirtualDevices::listProperty, {}});
    name("Show", model->virtualDevices()[0].uid);
    EXPECT_EQ(model->message(), "The driver did not accept the new name.");
    EXPECT_EQ(model->virtualDevices()[0].name, std::string(64, 'n'));

    while (audiocore::VirtualDevices::list().size() < audiocore::VirtualDevices::maximum)
        audiocore::VirtualDevices::create("More");
    model->refreshVirtualDevices();
    name("One too many");
    EXPECT_EQ(model->message(), "You can have up to 16 virtual devices.");
}

TEST_F(PresentingTest, CancellingOneRenameLeavesNothingForTheNext) {
    showWindow();
    const auto first = audiocore::VirtualDevices::create("Podcast");
    const auto second = audiocore::VirtualDevices::create("Stream");
    model->refreshVirtualDevices();
    NotificationCenter::defaultCenter().post(renameVirtualDeviceNotification, std::any(first.uid));
    ASSERT_NE(sheets().namingSheet(), nullptr);
    QTest::keyClicks(sheets().namingSheet()->field(), "Half typed");
    click(*sheets().namingSheet()->cancelButton());
    EXPECT_EQ(presented(), nullptr);
    NotificationCenter::defaultCenter().post(renameVirtualDeviceNotification, std::any(second.uid));
    ASSERT_NE(sheets().namingSheet(), nullptr);
    EXPECT_EQ(sheets().namingSheet()->field()->text(), "Stream");
    EXPECT_EQ(model->virtualDeviceName(first.uid), "Podcast");
}

// While the model waits for the new device the sheet stays up under a busy cursor, disabled, and is
// drawn so before the wait begins.
TEST_F(PresentingTest, TheSheetShowsItIsBusyBeforeTheModelWaitsForTheNewDevice) {
    NameDeviceSheet* sheet = askForNewDevice();
    ASSERT_NE(sheet, nullptr);

    struct Paint {
        bool enabled;
        bool busyCursor;
        std::size_t devices; // how many devices the model knew when it was drawn
    };
    std::vector<Paint> paints;
    class Watcher : public QObject {
    public:
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watcher;
    watcher.onPaint = [&] {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        paints.push_back({sheet->confirmButton()->isEnabled(), cursor && cursor->shape() == Qt::WaitCursor,
                          model->virtualDevices().size()});
    };
    sheet->confirmButton()->installEventFilter(&watcher);

    press(*sheet, Qt::Key_Return);
    ASSERT_EQ(model->virtualDevices().size(), 1u);
    const bool drawnBusyBeforeTheDevice = std::any_of(paints.begin(), paints.end(), [](const Paint& p) {
        return !p.enabled && p.busyCursor && p.devices == 0;
    });
    EXPECT_TRUE(drawnBusyBeforeTheDevice);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the cursor is given back";
    EXPECT_EQ(presented(), nullptr);
}

// A click that the user makes on the window while the model waits reaches the window system, which
// hands it over once the main thread is free again. It must not land on the window after the sheet has
// gone: it was made while the sheet blocked the window.
TEST_F(PresentingTest, AClickMadeDuringTheWaitDoesNotReachTheWindowAfterTheSheetCloses) {
    NameDeviceSheet* sheet = askForNewDevice();
    ASSERT_NE(sheet, nullptr);
    int addInputClicks = 0;
    QObject::connect(view->addInputButton(), &QPushButton::clicked, [&] { ++addInputClicks; });

    // The device list cannot be read for the first few checks of the wait: it lasts about half a second.
    // The first failure is a fault of its own, whose use tells that the waiting has begun.
    const host::Faults::Match deviceList{kAudioHardwarePropertyDevices, kAudioObjectSystemObject};
    h->faults().failNext(host::Faults::Call::GetPropertyDataSize, 'fail', deviceList, 1);
    h->faults().failNext(host::Faults::Call::GetPropertyDataSize, 'fail', deviceList, 4);
    QWindow* behind = view->windowHandle();
    QWidget* addInput = view->addInputButton();
    const QPointF at = addInput->mapTo(view.get(), QPointF(addInput->rect().center()));
    // The window system's own thread, as it queues a person's click during the wait. Each event is
    // handed over once the main thread has taken it.
    std::atomic<bool> handedOver{false};
    std::thread windowSystem([&] {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (h->faults().pending() > 1 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease})
            qt_handleMouseEvent(behind, at, behind->mapToGlobal(at),
                                type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                                Qt::LeftButton, type, Qt::NoModifier, 1'000'000 + int(type));
        handedOver = true;
    });
    press(*sheet, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return handedOver.load(); }, 10'000));
    windowSystem.join();
    router::test::settle();
    ASSERT_EQ(model->virtualDevices().size(), 1u);
    EXPECT_EQ(presented(), nullptr);
    EXPECT_EQ(addInputClicks, 0);
}

} // namespace
