// The updater against feeds served inside the test: a newer version is shown with its notes and link,
// the same or an older one says the program is up to date, and a feed that is malformed, missing,
// unreachable, too slow or too large fails with a reason. The request carries nothing that tells users
// apart. The program's delegate brings it to the front for an update and back to the menu bar after.
#include "AppFixture.h"
#include "FeedServer.h"

#include "UpdateFeed.h"

using namespace apptest;

namespace {

// Records in order "show <version>" when the driver is about to show an update and "finish" when a
// session ends, so tests can compare the whole sequence of a check.
struct Delegate : shell::UpdateUserDriverDelegate {
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    void standardUserDriverWillHandleShowingUpdate(const shell::UpdateItem& update) override {
        events.push_back("show " + update.version.toStdString());
    }
    void standardUserDriverWillFinishUpdateSession() override { events.push_back("finish"); }
    std::vector<std::string> events;
};

// Builds feed JSON with a version, two lines of notes (the \n stays a JSON escape inside the raw
// string) and a download address, then splices `extra` in before the closing brace, so `extra`
// must begin with a comma, as in feed("1.3.9", R"(, "future": [1, 2])").
QByteArray feed(const char* version, const char* extra = "") {
    return QByteArray(R"({"version": ")") + version +
           R"(", "notes": "Faster meters.\nFewer clicks.", "download": "https://example.com/TOLVI-Router.pkg")" +
           extra + "}";
}

// The server, delegate and driver outlive each controller made in check, so served paths, delegate
// events and shown entries pile up across several checks in one test.
class UpdateTest : public ::testing::Test {
protected:
    // Checks the feed at `path` and waits for what the driver shows.
    RecordingUpdateDriver::Shown check(const QString& url,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        shell::UpdateController controller(QUrl(url), QStringLiteral("1.4.0"), &delegate,
                                           std::make_unique<RecordingUpdateDriver>(driver));
        controller.setTimeout(timeout);
        controller.startUpdater();
        // The count is taken after startUpdater, so only an entry that appears after
        // checkForUpdates counts as this check's answer.
        const size_t before = driver.shown->size();
        controller.checkForUpdates();
        EXPECT_TRUE(controller.sessionInProgress());
        EXPECT_TRUE(waitUntil([&] { return driver.shown->size() > before; }, 10));
        // When nothing was shown the check returns an empty Shown without dismissing, and the
        // expectations on what and detail then fail.
        if (driver.shown->size() == before)
            return {};
        (*driver.dismiss)();
        EXPECT_FALSE(controller.sessionInProgress());
        return driver.shown->back();
    }

    FeedServer server;
    Delegate delegate;
    RecordingUpdateDriver driver;
};

// Against 1.4.0: "1.10.0" is newer because parts compare as numbers (10 > 4), "1.4" equals 1.4.0,
// and "1.3.9" is older even with an unknown "future" key in its feed.
TEST_F(UpdateTest, ANewerVersionIsShownAndTheSameOrAnOlderOneIsUpToDate) {
    server.serve("/newer.json", {200, feed("1.10.0"), false});
    server.serve("/same.json", {200, feed("1.4"), false});
    server.serve("/older.json", {200, feed("1.3.9", R"(, "future": [1, 2])"), false});

    const auto newer = check(server.url("/newer.json"));
    EXPECT_EQ(newer.what, "update");
    EXPECT_EQ(newer.detail, "1.10.0");
    // The delegate hears of the update before the session ends.
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"show 1.10.0", "finish"}));

    delegate.events.clear();
    EXPECT_EQ(check(server.url("/same.json")).what, "upToDate");
    EXPECT_EQ(check(server.url("/older.json")).what, "upToDate");
    // Up-to-date answers show no update, so each check adds only its "finish".
    EXPECT_EQ(delegate.events, (std::vector<std::string>{"finish", "finish"})) << "no update to show";
}

// Two checks of the same feed must each send a plain GET with the same fixed User-Agent and no
// cookie header.
TEST_F(UpdateTest, TheRequestTellsNothingAboutTheUser) {
    server.serve("/feed.json", {200, feed("1.4.0"), false});
    check(server.url("/feed.json"));
    check(server.url("/feed.json"));
    ASSERT_EQ(server.requests().size(), 2u);
    for (const QByteArray& request : server.requests()) {
        EXPECT_TRUE(request.startsWith("GET /feed.json HTTP/1.1\r\n")) << request.toStdString();
        EXPECT_TRUE(request.contains("\r\nUser-Agent: TOLVI Router\r\n")) << request.toStdString();
        EXPECT_FALSE(request.toLower().contains("cookie")) << request.toStdString();
    }
}

TEST_F(UpdateTest, AFeedThatCannotBeUsedFailsWithAReason) {
    server.serve("/malformed.json", {200, "<html>not a feed</html>", false});
    server.serve("/noversion.json",
                 {200, R"({"version": "1.x", "download": "https://example.com/a"})", false});
    server.serve("/filelink.json", {200, R"({"version": "9.0", "download": "file:///etc/passwd"})", false});
    server.serve("/slow.json", {200, {}, true});
    // 2 << 20 is 2,097,152 spaces ahead of an otherwise valid feed, and the expected reason is the
    // same as for HTML.
    server.serve("/huge.json", {200, QByteArray(2 << 20, ' ') + feed("9.0"), false});
    struct Case {
        QString url;
        const char* reason;
    };
    const Case cases[] = {
        {server.url("/malformed.json"), "The update information is not readable."},
        {server.url("/noversion.json"), "The update information names no valid version."},
        {server.url("/filelink.json"), "The update information names no download address."},
        {server.url("/missing.json"),
         "The update server answered with an error (HTTP 404). Try again later."},
        {server.url("/slow.json"), "The update server did not answer in time. Try again later."},
        {server.url("/huge.json"), "The update information is not readable."},
        {FeedServer::unreachable(),
         "The update server cannot be reached. Check the internet connection and try again."},
    };
    for (const Case& c : cases) {
        // The 500 ms timeout keeps the slow case short; the other cases are expected to fail
        // without waiting that long.
        const auto shown = check(c.url, std::chrono::milliseconds(500));
        EXPECT_EQ(shown.what, "error") << c.url.toStdString();
        EXPECT_EQ(shown.detail.toStdString(), c.reason) << c.url.toStdString();
    }
    // Seven cases, each ending its session exactly once, even on error.
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finish"), 7);
}

// A second request while the first answer is still open must raise that answer (one front) and
// send no second request.
TEST_F(UpdateTest, AskingAgainWhileACheckIsOpenBringsItToTheFront) {
    server.serve("/feed.json", {200, feed("2.0"), false});
    shell::UpdateController controller(QUrl(server.url("/feed.json")), QStringLiteral("1.4.0"), &delegate,
                                       std::make_unique<RecordingUpdateDriver>(driver));
    controller.checkForUpdates();
    ASSERT_TRUE(waitUntil([&] { return !driver.shown->empty(); }));
    controller.checkForUpdates();
    EXPECT_EQ(*driver.fronts, 1);
    EXPECT_EQ(server.requests().size(), 1u);
    (*driver.dismiss)();
    (*driver.dismiss)(); // dismissing twice ends one session
    EXPECT_EQ(std::count(delegate.events.begin(), delegate.events.end(), "finish"), 1);
}

TEST(VersionTest, VersionsCompareByTheirNumbers) {
    using shell::Version;
    struct Case {
        const char* a;
        const char* b;
        int order; // -1: a < b
    };
    for (const Case& c : {Case{"1.2", "1.2.0", 0}, Case{"1.9", "1.10", -1}, Case{"2", "1.99.99", 1},
                          Case{"0.1.0", "0.1.1", -1}, Case{"10.0.0.1", "10", 1}}) {
        const auto a = Version::parse(c.a), b = Version::parse(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(*a < *b, c.order < 0) << c.a << " " << c.b;
        EXPECT_EQ(*a == *b, c.order == 0) << c.a << " " << c.b;
    }
    // Rejected: empty parts, five parts (while four are accepted), signs, letters, spaces, hex and
    // a number too long to hold.
    for (const char* bad : {"", "1.", ".1", "1.2.3.4.5", "1.-2", "1.2b", " 1", "+1", "0x10", "99999999999"})
        EXPECT_FALSE(Version::parse(bad)) << bad;
}

// The program's answers: an update found while only in the menu bar brings the program forward, and
// the end of the check takes it back to the menu bar; with the window open it stays.
class UpdatePolicyTest : public DelegateTest {
protected:
    FeedServer server;
};

// With the window closed and the menu hidden the program is an accessory; an update found moves it
// to regular and activates it, dismissing returns it to accessory without reopening the window,
// and with the window shown it stays regular.
TEST_F(UpdatePolicyTest, AnUpdateShowsInTheTaskbarOnlyWhileItIsUp) {
    server.serve("/feed.json", {200, feed("2.0"), false});
    writeInfoList(server.url("/feed.json").toStdString());
    launch();
    ASSERT_NE(delegate->statusMenu().updater(), nullptr);
    EXPECT_TRUE(delegate->statusMenu().supportsGentleScheduledUpdateReminders());
    window()->close();
    menu()->hide();
    ASSERT_EQ(delegate->application().activationPolicy(), ActivationPolicy::accessory);

    const int activations = delegate->application().activations();
    menuLine("Check for Updates\u2026")->trigger();
    ASSERT_TRUE(waitUntil([&] { return !updates.shown->empty(); }));
    EXPECT_EQ(updates.shown->back().what, "update");
    EXPECT_EQ(delegate->application().activationPolicy(), ActivationPolicy::regular);
    EXPECT_GT(delegate->application().activations(), activations);
    (*updates.dismiss)();
    EXPECT_EQ(delegate->application().activationPolicy(), ActivationPolicy::accessory);
    EXPECT_FALSE(window()->isVisible());

    delegate->showWindow();
    delegate->statusMenu().updater()->checkForUpdates();
    // The second check's answer is the second shown entry.
    ASSERT_TRUE(waitUntil([&] { return updates.shown->size() == 2; }));
    (*updates.dismiss)();
    EXPECT_EQ(delegate->application().activationPolicy(), ActivationPolicy::regular);
}

} // namespace
