// The self-test in the program: its report for sound, for silence, for a system source that cannot be
// made and for one that never delivers, the measurement line's format, and report writes that fail
// and are made good by the next one. The time it measures by is the test's, so that 8 s of sound and
// 2 minutes without take a moment.
#include "AppFixture.h"

#include "SelfTest.h"

using namespace apptest;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<std::string> lines(const fs::path& report) {
    std::vector<std::string> out;
    std::istringstream in(readFile(report));
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

class SelfTestTest : public DelegateTest {
protected:
    host::World world() override {
        host::World w = host::World::builtIn();
        w.permissions.systemAudioRecording = permitted;
        for (auto& app : w.apps)
            if (app.bundleID == "com.example.Music" && playing) {
                app.play = host::SignalConfig{host::SignalConfig::Kind::Sine, 440, 0, 0.5, 1, {}};
                app.playing = true;
            }
        return w;
    }
    // A clock that runs `speed` times as fast as the real one, or stands where the test puts it.
    shell::SelfTest::Clock fastClock(double speed) {
        const auto start = Clock::now();
        return [start, speed] {
            return start + std::chrono::duration_cast<Clock::duration>((Clock::now() - start) * speed);
        };
    }
    // A self-test on the program's model whose steps the test can also give, by `steps`.
    std::unique_ptr<shell::SelfTest> selfTest(shell::SelfTest::Clock clock = nullptr) {
        return std::make_unique<shell::SelfTest>(delegate->model(), report, std::move(clock),
                                                 router::test::testTicker(steps));
    }
    // Begins the test at once, where the program waits 2 s first; its timer gives the later steps.
    void begin(shell::SelfTest& test) const {
        test.schedule();
        steps->fire();
    }
    // Runs the test's steps as its timers would, and waits for its end.
    void run(shell::SelfTest& test, double seconds = 10) const {
        begin(test);
        ASSERT_TRUE(waitUntil([&] { return test.finished(); }, seconds));
    }

    bool permitted = true;
    bool playing = true;
    fs::path report = mac.path() / "report.txt";
    router::test::TestTicker* steps = nullptr; // the last self-test's
};

TEST_F(SelfTestTest, SoundThatFlowsIsMeasuredAndTheSourceRemovedAgain) {
    launch();
    const size_t sources = delegate->model().snapshot().sources.size();
    const auto test = selfTest(fastClock(10));
    run(*test);
    const auto report = lines(this->report);
    ASSERT_EQ(report.size(), 3u) << readFile(this->report);
    EXPECT_EQ(report[0], "added: message=-");
    EXPECT_EQ(report[2], "removed");
    EXPECT_EQ(report[1].rfind("system source: connected=yes peak=-6.0 dBFS dropouts=0 buffer=", 0), 0u)
        << report[1];
    ticker->fire();
    EXPECT_EQ(delegate->model().snapshot().sources.size(), sources);
    EXPECT_FALSE(delegate->model().hasSystemSource());
}

class SilentSelfTestTest : public SelfTestTest {
protected:
    void SetUp() override {
        playing = false;
        SelfTestTest::SetUp();
    }
};

TEST_F(SilentSelfTestTest, SilenceFromTheFirstTickReadsAsMinus180) {
    launch();
    const auto test = selfTest(fastClock(10));
    run(*test);
    const auto report = lines(this->report);
    ASSERT_EQ(report.size(), 3u);
    EXPECT_NE(report[1].find(" peak=-180.0 dBFS "), std::string::npos) << report[1];
}

class RefusedSelfTestTest : public SelfTestTest {
protected:
    void SetUp() override {
        permitted = false;
        SelfTestTest::SetUp();
    }
};

TEST_F(RefusedSelfTestTest, ASystemSourceThatCannotBeMadeIsReportedWithItsReason) {
    launch();
    const auto test = selfTest();
    run(*test);
    const auto message = delegate->model().message();
    ASSERT_TRUE(message);
    EXPECT_EQ(lines(report), (std::vector<std::string>{"added: message=" + *message,
                                                       "no system source: message=" + *message}));
}

TEST_F(SelfTestTest, ASourceThatNeverDeliversGivesUpAfterTwoMinutesAndStays) {
    // Under the host's virtual clock, which nobody moves, no device delivers a frame.
    ASSERT_TRUE(host::Host::start([&] {
                    host::World w = world();
                    w.root = mac.root();
                    return w;
                }())
                    ->useVirtualTime());
    launch();
    Clock::time_point now = Clock::now();
    const auto test = selfTest([&] { return now; });
    begin(*test);
    now += std::chrono::seconds(119);
    steps->fire();
    EXPECT_FALSE(test->finished()) << "two minutes have not passed";
    now += std::chrono::seconds(2);
    steps->fire();
    ASSERT_TRUE(test->finished());
    EXPECT_EQ(lines(report), (std::vector<std::string>{"added: message=-",
                                                       "system source never delivered audio within 2 minutes "
                                                       "(permission not granted?)"}));
    ticker->fire();
    EXPECT_TRUE(delegate->model().hasSystemSource()) << "the source stays";
}

TEST_F(SelfTestTest, AReportThatCannotBeWrittenIsWrittenWholeByTheNextWrite) {
    launch();
    report = mac.path() / "later/report.txt";
    Clock::time_point now = Clock::now();
    const auto test = selfTest([&] { return now; });
    begin(*test);
    EXPECT_FALSE(fs::exists(report));
    fs::create_directories(report.parent_path());
    ASSERT_TRUE(waitUntil(
        [&] {
            now += std::chrono::milliseconds(100);
            steps->fire();
            return test->finished();
        },
        10));
    const auto written = lines(report);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[0], "added: message=-");
    EXPECT_EQ(readFile(report).back(), '\n');
}

TEST(SelfTestLineTest, TheMeasurementLineFormatsEveryField) {
    using shell::SelfTest;
    EXPECT_EQ(SelfTest::measurement(true, 0.5f, 0, 40.4, -3.4, 80),
              "system source: connected=yes peak=-6.0 dBFS dropouts=0 buffer=40 ms drift=-3 ppm samples=80");
    EXPECT_EQ(SelfTest::measurement(false, 0.0f, 12, 0.0, 0.0, 1),
              "system source: connected=no peak=-180.0 dBFS dropouts=12 buffer=0 ms drift=+0 ppm samples=1");
    EXPECT_EQ(SelfTest::measurement(true, 1.0f, 3, 39.6, 12.6, 81),
              "system source: connected=yes peak=0.0 dBFS dropouts=3 buffer=40 ms drift=+13 ppm samples=81");
}

} // namespace
