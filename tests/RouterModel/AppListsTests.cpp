// The app list and the listener map, from tables of running applications and audio processes.
#include "AppLists.h"

#include <gtest/gtest.h>

using audiocore::AudioProcess;
using router::RunningApp;
namespace lists = router::AppLists;

namespace {

NSRunningApplication app(std::optional<std::string> id, std::optional<std::string> name, pid_t pid,
                         NSApplicationActivationPolicy policy = NSApplicationActivationPolicyRegular) {
    return {std::move(id), std::move(name), pid, policy};
}

AudioProcess process(pid_t pid, std::string bundleID, bool playing, bool recording = false,
                     std::vector<AudioObjectID> devices = {}) {
    return {static_cast<AudioObjectID>(pid + 1000),
            pid,
            std::move(bundleID),
            playing,
            recording,
            std::move(devices)};
}

std::vector<std::string> names(const std::vector<RunningApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps)
        out.push_back(a.name + (a.isPlaying ? "*" : ""));
    return out;
}

TEST(AppLists, RegularAppsOtherThanThisOneArePlayingWhenTheyOrTheirHelpersPlay) {
    const std::vector<NSRunningApplication> running = {
        app("com.tolvi.router", "TOLVI Router", 1),
        app("com.example.Browser", "Browser", 2),
        app("com.example.Browser.WebContent", "Browser Helper", 3, NSApplicationActivationPolicyProhibited),
        app("com.example.Tray", "Tray", 4, NSApplicationActivationPolicyAccessory),
        app(std::nullopt, "No Bundle", 5),
        app("com.example.Musical", std::nullopt, 6),
        app("com.example.Music", "Music", 7),
    };
    const std::vector<AudioProcess> processes = {
        process(3, "com.example.Browser.WebContent", true), // a helper plays for its app
        process(8, "com.example.MusicalInstruments", true), // only begins like Musical: no dot
        process(7, "com.example.Music", false),
    };
    const auto apps = lists::runningApps(running, processes, std::string("com.tolvi.router"));
    EXPECT_EQ(names(apps), (std::vector<std::string>{"Browser*", "com.example.Musical", "Music"}));
    EXPECT_EQ(apps[1].bundleID, "com.example.Musical"); // no name: the bundle identifier stands in

    // Without a bundle identifier of its own, the application leaves nothing out on that ground.
    EXPECT_EQ(lists::runningApps(running, {}, std::nullopt).size(), 4u);
}

TEST(AppLists, PlayingAppsComeFirstThenByLowerCasedComposedNameInCodePointOrder) {
    struct Case {
        std::vector<RunningApp> apps;
        std::vector<std::string> sorted;
    };
    const Case cases[] = {
        {{{"b", "beta", false}, {"a", "Alpha", false}, {"z", "zed", true}}, {"zed*", "Alpha", "beta"}},
        // Ties keep the workspace's order, also when only the composition differs.
        {{{"1", "Same", false},
          {"2", "same", false},
          {"3", "e\u0301cole", false},
          {"4", "\u00e9cole", false}},
         {"Same", "same", "e\u0301cole", "\u00e9cole"}},
        // Code points, not UTF-16 units: U+FF21 (fullwidth A) sorts before U+1D400 (bold A).
        {{{"m", "\U0001D400", false}, {"f", "\uFF21", false}}, {"\uFF21", "\U0001D400"}},
        // Not the user's locale: upper-case letters sort as their lower-case ones, and "Z" after "a".
        {{{"z", "Zoom", false}, {"a", "audio", false}}, {"audio", "Zoom"}},
    };
    for (const Case& c : cases) {
        auto apps = c.apps;
        lists::sortApps(apps);
        EXPECT_EQ(names(apps), c.sorted);
    }
}

TEST(AppLists, ListenersAreTheAppsThatRecordFromEachDriverDevice) {
    const std::vector<audiocore::AudioInputDevice> inputs = {
        {10, "BuiltInMicrophoneDevice", "Mic", 1, 48000, "Built-in"},
        {20, "com.tolvi.audiobridge.device", "TOLVI Audio Bridge", 2, 48000, "Virtual"},
        {30, "com.tolvi.audiobridge.device.0000-1", "Podcast", 2, 48000, "Virtual"},
        {40, "com.tolvi.audiobridge.device.0000-2", "Quiet", 2, 48000, "Virtual"},
    };
    const std::vector<NSRunningApplication> running = {
        app("com.example.Call", "Call", 100),
        app("com.example.Browser", "Browser", 200),
        app("com.example.Stream", std::nullopt, 300),
    };
    const pid_t own = 99;
    const std::vector<AudioProcess> processes = {
        process(own, "com.tolvi.router", false, true, {20}),               // this application itself
        process(100, "com.example.Call", false, true, {20, 30}),           // by its process ID
        process(101, "com.example.Call.Helper", false, true, {20}),        // the same app again
        process(201, "com.example.Browser.WebContent", false, true, {30}), // a helper, by its prefix
        process(300, "com.example.Stream", false, true, {30}),             // an app without a name
        process(400, "com.example.Gone", false, true, {30}),               // no app found
        process(500, "", false, true, {30}),                               // nothing to list it under
        process(600, "com.example.NotRecording", false, false, {30}),      // not recording now
        process(700, "com.example.Dictation", false, true, {10}),          // not a driver device
    };
    const auto map = lists::listeners(inputs, running, processes, own);
    ASSERT_EQ(map.size(), 2u) << "the quiet device and the microphone have no entry";
    EXPECT_EQ(map.at("com.tolvi.audiobridge.device"),
              (std::vector<RunningApp>{{"com.example.Call", "Call", false}}));
    EXPECT_EQ(map.at("com.tolvi.audiobridge.device.0000-1"),
              (std::vector<RunningApp>{{"com.example.Call", "Call", false},
                                       {"com.example.Browser", "Browser", false},
                                       {"com.example.Stream", "com.example.Stream", false},
                                       {"com.example.Gone", "com.example.Gone", false}}));
}

} // namespace
