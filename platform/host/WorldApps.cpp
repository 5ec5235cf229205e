/*
 * Reads the apps, privacy settings and OS version of a world file, and builds the apps of the
 * built-in world. Each reader takes JSON already pulled out by World::fromJson and checks it
 * through WorldFields, throwing WorldError with the app's label or field name. readApps builds
 * each app in list order and refuses repeated bundle IDs. An app's play signal is read by the
 * SignalReader the caller passes in.
 */
#include "WorldApps.h"

#include "World.h"
#include "WorldFields.h"

#include <algorithm>
#include <set>

namespace host {
namespace {

using nlohmann::json;

// Maps the three names to activation policies. Any other text throws, naming the app.
NSApplicationActivationPolicy policy(const std::string& text, const std::string& app) {
    if (text == "regular")
        return NSApplicationActivationPolicyRegular;
    if (text == "accessory")
        return NSApplicationActivationPolicyAccessory;
    if (text == "prohibited")
        return NSApplicationActivationPolicyProhibited;
    throw WorldError("App \"" + app + "\": unknown policy \"" + text +
                     "\" (use \"regular\", \"accessory\" or \"prohibited\")");
}

AppConfig app(const json& j, std::size_t index, const SignalReader& readSignal) {
    AppConfig a;
    // Until the app has a label, errors name it by its 1-based position in the list.
    const WorldFields unnamed(j, "App " + std::to_string(index + 1));
    a.bundleID = unnamed.text("bundleID", "");
    a.name = unnamed.text("name", "");
    // The bundle ID labels the app when it has one, else the name. An app with neither is refused.
    const std::string label = a.bundleID.empty() ? a.name : a.bundleID;
    if (label.empty())
        throw WorldError("An app needs a \"bundleID\" or a \"name\"");
    const WorldFields f(j, "App \"" + label + "\"");
    a.policy = policy(f.text("policy", "regular"), label);
    a.running = f.flag("running", true);
    a.installed = f.flag("installed", true);
    a.path = f.text("path", "");
    a.icon = f.text("icon", "");
    for (const auto& h : f.list("helpers", World::maxHelpers, "helpers")) {
        // is_string is tested first, and fail throws, so get<std::string>() only runs on a string.
        // A helper also needs the app to have a bundle ID, so "helpers" must come after "bundleID"
        // is known.
        if (!h.is_string() || h.get<std::string>().empty() || a.bundleID.empty())
            f.fail("a helper needs a suffix and the app a bundle ID");
        a.helpers.push_back(h.get<std::string>());
    }
    // Helpers are read before play, so playProcess can be checked against the full helper list. It
    // must match a helper's suffix exactly, and an empty process skips the check.
    if (f.has("play")) {
        const WorldFields play(f.at("play"), f.where() + " play");
        a.play = readSignal(play.at("signal"), f.where());
        a.playDevice = play.text("device", "");
        a.playProcess = play.text("process", "");
        a.playing = play.flag("playing", true);
        if (!a.playProcess.empty() &&
            std::find(a.helpers.begin(), a.helpers.end(), a.playProcess) == a.helpers.end())
            f.fail("it plays from \"" + a.playProcess + "\", which is not one of its helpers");
    }
    // Each record field has its own default: no device, no file, and recording on.
    if (f.has("record")) {
        const WorldFields record(f.at("record"), f.where() + " record");
        a.recordDevice = record.text("device", "");
        a.recordPath = record.text("file", "");
        a.recording = record.flag("recording", true);
    }
    return a;
}

// Maps the three answer names to the authority's answers, and throws on anything else.
foundation::AdministratorAuthority::Answer readAdministratorAnswer(const std::string& answer) {
    using Answer = foundation::AdministratorAuthority::Answer;
    if (answer == "approve")
        return Answer::approved;
    if (answer == "cancel")
        return Answer::cancelled;
    if (answer == "fail")
        return Answer::failed;
    throw WorldError("Unknown administrator prompt answer \"" + answer +
                     "\" (use \"approve\", \"cancel\" or \"fail\")");
}

} // namespace

// `apps` is the list from WorldFields::list, an empty array when the key is absent. Apps without a
// bundle ID are never compared, so two apps labelled only by the same name both pass.
std::vector<AppConfig> readApps(const json& apps, const SignalReader& readSignal) {
    std::vector<AppConfig> out;
    std::set<std::string> ids;
    for (std::size_t i = 0; i < apps.size(); ++i) {
        out.push_back(app(apps[i], i, readSignal));
        const std::string& id = out.back().bundleID;
        if (!id.empty() && !ids.insert(id).second)
            throw WorldError("Two apps have the bundle ID \"" + id + "\"");
    }
    return out;
}

PermissionsConfig readPermissions(const json& j) {
    PermissionsConfig p;
    // An absent "permissions" key arrives as null and keeps every default.
    if (j.is_null())
        return p;
    const WorldFields f(j, "\"permissions\"");
    // An absent microphone status counts as authorized.
    const std::string mic = f.text("microphone", "authorized");
    if (mic == "notDetermined")
        p.microphone = AVAuthorizationStatusNotDetermined;
    else if (mic == "restricted")
        p.microphone = AVAuthorizationStatusRestricted;
    else if (mic == "denied")
        p.microphone = AVAuthorizationStatusDenied;
    else if (mic == "authorized")
        p.microphone = AVAuthorizationStatusAuthorized;
    else
        throw WorldError("Unknown microphone permission \"" + mic +
                         "\" (use \"notDetermined\", \"restricted\", \"denied\" or \"authorized\")");
    // An absent microphoneAnswer counts as grant.
    const std::string answer = f.text("microphoneAnswer", "grant");
    if (answer == "grant")
        p.microphoneAnswer = PermissionsConfig::Answer::Grant;
    else if (answer == "deny")
        p.microphoneAnswer = PermissionsConfig::Answer::Deny;
    else if (answer == "wait")
        p.microphoneAnswer = PermissionsConfig::Answer::Wait;
    else
        throw WorldError("Unknown microphone answer \"" + answer +
                         "\" (use \"grant\", \"deny\" or \"wait\")");
    p.systemAudioRecording = f.flag("systemAudioRecording", true);
    // An absent administratorPrompt counts as approve. Its mapping throws on unknown text like the
    // two above.
    p.administratorPrompt = readAdministratorAnswer(f.text("administratorPrompt", "approve"));
    return p;
}

// Null gives 15.0.0, the same as World's own default. Text is parsed by
// foundation::parseOperatingSystemVersion, and a failed parse is reported with the text shown.
NSOperatingSystemVersion readOSVersion(const json& j) {
    if (j.is_null())
        return NSOperatingSystemVersion{15, 0, 0};
    if (!j.is_string())
        throw WorldError("\"osVersion\" must look like \"14.2\" or \"13.6.1\", in quotes");
    const std::string text = j.get<std::string>();
    auto version = foundation::parseOperatingSystemVersion(text);
    if (!version)
        throw WorldError("\"osVersion\" must look like \"14.2\" or \"13.6.1\", not \"" + text + "\"");
    return *version;
}

// Fields not set here keep AppConfig's defaults. The browser's playProcess names its own helper,
// which readApps would require of a file too.
std::vector<AppConfig> builtInApps() {
    std::vector<AppConfig> apps;

    AppConfig music;
    music.bundleID = "com.example.Music";
    music.name = "Music";
    music.play = SignalConfig{SignalConfig::Kind::Sine, 330, 0, 0.2, 1, {}};
    apps.push_back(music);

    AppConfig call;
    call.bundleID = "com.example.VideoCall";
    call.name = "Video Call";
    call.play = SignalConfig{SignalConfig::Kind::Sine, 550, 0, 0.2, 1, {}};
    apps.push_back(call); // records from the default input once told to

    AppConfig browser;
    browser.bundleID = "com.example.Browser";
    browser.name = "Browser";
    browser.helpers = {"WebContent"};
    browser.play = SignalConfig{SignalConfig::Kind::Noise, 0, 0, 0.1, 3, {}};
    browser.playProcess = "WebContent";
    apps.push_back(browser);

    AppConfig utility;
    utility.bundleID = "com.example.MenuMeters";
    utility.name = "Menu Meters";
    utility.policy = NSApplicationActivationPolicyAccessory;
    apps.push_back(utility);

    // Not running but still installed, through AppConfig's default.
    AppConfig installedOnly;
    installedOnly.bundleID = "com.example.Recorder";
    installedOnly.name = "Recorder";
    installedOnly.running = false;
    apps.push_back(installedOnly);
    return apps;
}

} // namespace host
