/*
 * Builds the app list and the per-device listener lists from copies of what the system reports,
 * keeping no state between calls. runningApps() marks each regular app as playing when a playing
 * process belongs to it, then orders the list with sortApps(). listeners() matches recording
 * processes to bridge input devices and, through appOf(), to the app each belongs to.
 */
#include "AppLists.h"

#include "AudioDevices.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <set>

namespace router::AppLists {

namespace {

bool isRegular(const NSRunningApplication& app) {
    // Only regular apps count, so other activation policies never appear in either list.
    return app.activationPolicy == NSApplicationActivationPolicyRegular;
}

// The identifier is the app's own, or one of its helpers' ("com.example.Browser.WebContent").
bool belongsTo(const std::string& identifier, const std::string& appID) {
    // The dot check stops a bare prefix from matching: "com.example.Browser.WebContent" belongs to
    // "com.example.Browser", but "com.example.BrowserX" does not.
    return identifier == appID ||
           (identifier.size() > appID.size() && identifier.compare(0, appID.size(), appID) == 0 &&
            identifier[appID.size()] == '.');
}

// The sort key of a name: lower-cased, composed, as code points.
std::u32string nameKey(const std::string& name) {
    // Lower-casing and then composing gives the same letters one key however they were encoded. A
    // precomposed "É" and an "E" followed by a combining accent both become the single code point
    // "é".
    const QString key = QString::fromStdString(name).toLower().normalized(QString::NormalizationForm_C);
    const QList<uint> points = key.toUcs4();
    return std::u32string(points.begin(), points.end());
}

// The regular app that a recording process belongs to: the one with its process ID, else the one whose
// bundle identifier it extends (a helper); none when neither runs.
const NSRunningApplication* appOf(const audiocore::AudioProcess& process,
                                  const std::vector<NSRunningApplication>& running) {
    // A match on the process's own PID wins over a match on the bundle identifier.
    for (const auto& app : running)
        if (app.processIdentifier == process.pid && isRegular(app))
            return &app;
    for (const auto& app : running)
        if (isRegular(app) && app.bundleIdentifier &&
            process.bundleID.rfind(*app.bundleIdentifier + ".", 0) == 0)
            return &app;
    return nullptr;
}

} // namespace

std::vector<RunningApp> runningApps(const std::vector<NSRunningApplication>& running,
                                    const std::vector<audiocore::AudioProcess>& processes,
                                    const std::optional<std::string>& ownBundleID) {
    // A set, so several playing processes of one bundle are tested once.
    std::set<std::string> playing;
    for (const auto& process : processes)
        if (process.isPlaying)
            playing.insert(process.bundleID);
    std::vector<RunningApp> apps;
    for (const auto& app : running) {
        // Optional is compared with optional here. With no own identifier no app matches, and apps
        // without an identifier were already skipped.
        if (!isRegular(app) || !app.bundleIdentifier || app.bundleIdentifier == ownBundleID)
            continue;
        const std::string& id = *app.bundleIdentifier;
        const bool isPlaying = std::any_of(playing.begin(), playing.end(),
                                           [&](const std::string& p) { return belongsTo(p, id); });
        // An app with no localized name is shown by its identifier.
        apps.push_back(RunningApp{id, app.localizedName.value_or(id), isPlaying});
    }
    sortApps(apps);
    return apps;
}

void sortApps(std::vector<RunningApp>& apps) {
    struct Keyed {
        std::u32string key;
        RunningApp app;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(apps.size());
    // Keys are computed once per app rather than on each comparison. The apps are moved out and
    // back, so `apps` keeps its size.
    for (auto& app : apps)
        keyed.push_back({nameKey(app.name), std::move(app)});
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.app.isPlaying != b.app.isPlaying)
            return a.app.isPlaying;
        return a.key < b.key;
    });
    for (std::size_t i = 0; i < apps.size(); ++i)
        apps[i] = std::move(keyed[i].app);
}

std::map<std::string, std::vector<RunningApp>>
listeners(const std::vector<audiocore::AudioInputDevice>& inputs,
          const std::vector<NSRunningApplication>& running,
          const std::vector<audiocore::AudioProcess>& processes, pid_t ownPID) {
    std::vector<const audiocore::AudioProcess*> recorders;
    for (const auto& process : processes)
        if (process.isRecording && process.pid != ownPID)
            recorders.push_back(&process);
    std::map<std::string, std::vector<RunningApp>> result;
    for (const auto& device : inputs) {
        // Only devices whose UID begins with the bridge UID are considered, so other inputs never
        // get an entry.
        if (device.uid.rfind(audiocore::AudioDevices::bridgeUID, 0) != 0)
            continue;
        std::vector<RunningApp> apps;
        for (const audiocore::AudioProcess* recorder : recorders) {
            const auto& devices = recorder->inputDevices;
            if (std::find(devices.begin(), devices.end(), device.id) == devices.end())
                continue;
            const NSRunningApplication* app = appOf(*recorder, running);
            // With no matching running app, the process's own bundle identifier is used. An empty
            // one is skipped below.
            const std::string id = app && app->bundleIdentifier ? *app->bundleIdentifier : recorder->bundleID;
            if (id.empty() ||
                std::any_of(apps.begin(), apps.end(), [&](const RunningApp& a) { return a.bundleID == id; }))
                continue;
            const std::string name = app && app->localizedName ? *app->localizedName : id;
            // Listeners are never marked as playing, whatever the process reports.
            apps.push_back(RunningApp{id, name, false});
        }
        if (!apps.empty())
            result.emplace(device.uid, std::move(apps));
    }
    return result;
}

} // namespace router::AppLists
