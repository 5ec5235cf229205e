// A simulated Mac with the TOLVI Audio Bridge driver installed in its root, as the application runs on
// it, preferences in a folder of the test's own whose patch writes the test can watch, and a routing
// model made on demand. Waiting runs the Qt event loop, which services the main dispatch queue. The
// dispatch clock is the test's own and stands still until the test moves it: delayed work (the model's
// saves) runs exactly when the test has moved the clock past its deadline, and never merely because
// the machine was slow.
#pragma once

#include "BridgeFixture.h"
#include "HostFixture.h"

#include "MainQueuePump.h"
#include "PatchCodec.h"
#include "Preferences.h"
#include "RouterModel.h"
#include "TestTicker.h"

#include <Dispatch/Dispatch.h>
#include <host/Host.h>
#include <host/ProcessModel.h>

#include <QCoreApplication>
#include <QEvent>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace modeltest {

using hosttest::headsetUID;
using hosttest::interfaceUID;
using hosttest::micUID;
using hosttest::speakersUID;
using router::Uuid;
inline constexpr const char* bridgeUID = "com.tolvi.audiobridge.device";
// Apps of the simulated Mac.
inline constexpr const char* musicID = "com.example.Music";
inline constexpr const char* callID = "com.example.VideoCall";
inline constexpr const char* browserID = "com.example.Browser";
inline const std::string emptyPatch = R"({"sources":[],"outputs":[],"cables":[]})";

// Preferences that keep a record of every patch stored: when (dispatch clock) and what.
class WatchedPreferences : public router::Preferences {
public:
    struct Write {
        uint64_t at;
        std::string bytes;
    };

    using Preferences::Preferences;
    void setRouterPatch(const std::string& bytes) override {
        if (onWrite)
            onWrite();
        Preferences::setRouterPatch(bytes);
        writes.push_back({dispatch::now(), bytes});
    }

    std::vector<Write> writes;
    std::function<void()> onWrite; // called as each write begins
};

// The patch that a model's published snapshot shows, one line per source, output and cable, with the
// model's colours and app targets: what a restore must rebuild, in a form that reads well in a failure.
inline std::vector<std::string> describe(const router::RouterModel& model) {
    const auto& snapshot = model.snapshot();
    const auto list = [](const auto& values) {
        std::string text;
        for (const auto& v : values)
            text += (text.empty() ? "" : ",") + std::string(v);
        return text;
    };
    const auto numbers = [](const std::vector<int>& values) {
        std::string text;
        for (int v : values)
            text += (text.empty() ? "" : ",") + std::to_string(v);
        return text;
    };
    std::vector<std::string> lines;
    for (const auto& s : snapshot.sources) {
        std::ostringstream line;
        line << "source " << audiocore::rawValue(s.kind) << " '" << s.name
             << "' uid=" << s.deviceUID.value_or("-") << " app=" << s.bundleID.value_or("-")
             << " muteOriginal=" << s.muteOriginal << " gain=" << s.gainDB << " muted=" << s.muted
             << " channels=" << numbers(s.channels);
        if (const auto c = model.sourceColors().find(s.id); c != model.sourceColors().end())
            line << " color=" << c->second;
        lines.push_back(line.str());
    }
    for (const auto& o : snapshot.outputs) {
        std::ostringstream line;
        line << "output " << audiocore::rawValue(o.kind) << " '" << o.name
             << "' uid=" << o.deviceUID.value_or("-") << " gain=" << o.gainDB << " muted=" << o.muted
             << " channels=" << numbers(o.channels);
        if (const auto a = model.outputApps().find(o.id); a != model.outputApps().end())
            line << " apps=[" << list(a->second) << "]";
        lines.push_back(line.str());
    }
    for (std::size_t o = 0; o < snapshot.outputs.size(); ++o)
        for (std::size_t s = 0; s < snapshot.sources.size(); ++s)
            if (snapshot.outputs[o].sources.count(snapshot.sources[s].id))
                lines.push_back("cable " + std::to_string(s) + " -> " + std::to_string(o));
    return lines;
}

// The dispatch clock of the model tests, in nanoseconds.
inline std::atomic<uint64_t> testClockNow{0};

class ModelTest : public ::testing::Test {
protected:
    static constexpr uint64_t testClockStart = 10'000'000'000;

    // The built-in Mac with the driver; a test may change it before SetUp runs (in its constructor).
    virtual host::World world() {
        host::World w = host::World::builtIn();
        w.root = root.path();
        return w;
    }

    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        dispatch::resetMainQueue();
        testClockNow = testClockStart;
        dispatch::installClock([] { return testClockNow.load(); });
        router::MainQueuePump::install(); // as the program does: the main queue runs in the Qt event loop
        h = host::Host::start(world());
        preferences = std::make_shared<WatchedPreferences>(configFile());
    }

    void TearDown() override {
        model.reset();
        host::Host::stop();
        h.reset();
        dispatch::resetMainQueue();
        dispatch::installClock(nullptr);
    }

    std::filesystem::path configFile() const {
        return std::filesystem::path(folder.path().toStdString()) / "TOLVI Router.conf";
    }

    // A model on the test's preferences, not started.
    router::RouterModel& makeModel() {
        model = std::make_unique<router::RouterModel>(preferences, router::test::testTicker(ticker));
        return *model;
    }
    // A model that has started: lists filled, tick and engine running, patch restored.
    router::RouterModel& startModel() {
        makeModel().start();
        return *model;
    }
    // A model with filled lists whose patch is restored, but with no tick and no running engine: what
    // it publishes changes only when the test says so.
    router::RouterModel& restoredModel() {
        makeModel();
        model->refreshVirtualDevices();
        model->refreshDevices();
        model->refreshApps();
        model->restore();
        return *model;
    }

    // A model restored from `patch`, with filled lists and a running engine, that publishes only when
    // the test ticks it: what it shows changes only when the test says so.
    router::RouterModel& ready(const std::string& patch = emptyPatch) {
        storePatch(patch);
        restoredModel();
        model->engine().start();
        modelTick();
        return *model;
    }
    // One tick of the model, as its timer gives it.
    void modelTick() const { ticker->fire(); }

    // Moves the dispatch clock on by `delta`, or to `when`, and runs the main queue's work that is due
    // by then.
    static void advanceClock(std::chrono::nanoseconds delta) {
        advanceClockTo(testClockNow.load() + static_cast<uint64_t>(delta.count()));
    }
    static void advanceClockTo(uint64_t when) {
        if (when > testClockNow.load())
            testClockNow = when;
        runMainQueue();
    }
    // Runs the main queue's work that is due now, including work that this work queues in turn.
    static void runMainQueue() {
        for (int pass = 0; pass < 100; ++pass)
            if (dispatch::drainMainQueue() == 0)
                break;
        router::MainQueuePump::install().service(); // and arms the pump for what is left
    }

    // Lets every save asked for so far run, the clock moving past the save delay, and what the event
    // loop has waiting: posted events, and layout requests, which travel up one parent per pass.
    static void settle() {
        advanceClock(std::chrono::nanoseconds(static_cast<int64_t>(router::RouterModel::saveDelay * 1e9)));
        for (int pass = 0; pass < 4; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            runMainQueue();
        }
    }

    // The saves that ran so far, once every save asked for has run.
    std::size_t saves() {
        settle();
        return preferences->writes.size();
    }

    // Stores a patch text as the application would have, without counting it as a write.
    void storePatch(const std::string& text) { preferences->Preferences::setRouterPatch(text); }
    std::optional<router::SavedPatch> storedPatch() const {
        const auto bytes = preferences->routerPatch();
        return bytes ? router::PatchCodec::decode(*bytes) : std::nullopt;
    }

    // Runs the event loop until `done` holds; false after `ms` of waiting.
    static bool waitFor(const std::function<bool()>& done, int ms = 5000) {
        return QTest::qWaitFor(done, ms);
    }
    // Runs the event loop for `ms` of real time, for what only real time moves (the engine's threads, a
    // widget's animation); the dispatch clock stands still meanwhile.
    static void spin(int ms) { QTest::qWait(ms); }

    const audiocore::AudioInputDevice& input(const std::string& uid) const {
        const auto& list = model->inputs();
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.uid == uid; });
        EXPECT_NE(it, list.end()) << uid;
        return *it;
    }
    const audiocore::AudioOutputDevice& output(const std::string& uid) const {
        const auto& list = model->outputDevices();
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& d) { return d.uid == uid; });
        EXPECT_NE(it, list.end()) << uid;
        return *it;
    }

    bridgetest::Root root;
    QTemporaryDir folder;
    std::shared_ptr<WatchedPreferences> preferences;
    std::shared_ptr<host::Host> h;
    std::unique_ptr<router::RouterModel> model;
    router::test::TestTicker* ticker = nullptr; // the model's
};

// The same Mac without the driver.
class NoDriverTest : public ModelTest {
protected:
    host::World world() override { return host::World::builtIn(); }
};

} // namespace modeltest
