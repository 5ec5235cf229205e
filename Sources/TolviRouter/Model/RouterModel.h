// The application's observable state: the one object that the router window and the program read and
// call. It owns the mix engine, the device watcher and the 1/30 s tick; it holds the engine's latest
// snapshot, the lists of devices, apps, listeners and virtual devices, and what exists only in the
// application (each source's colour, the apps each output feeds, each recorder's last recording, the
// banner message, the recording folder and format). It restores the patch at start-up and saves it
// 0.2 s after every change, and turns the larger user actions into engine and driver calls.
//
// Observing: every published field has one notify signal, emitted when the field is assigned. A field
// is assigned only when its value changes, except the snapshot, which the tick assigns 30 times a
// second. Read the field through its accessor when the signal comes.
//
// Edits: the views call the model for every edit, small or large. The smaller ones (gain, mute,
// channels, disconnecting, removing, a tone, an app source or a recorder) make their engine call at
// once and ask for a save, as the larger actions do; pausing and resuming a recording ask for none.
//
// Threads: main thread only. Work that the system hands over from other threads (device changes, the
// microphone permission's answer) reaches the model through the main dispatch queue, which
// MainQueuePump services from the Qt event loop. Errors the user can cause end up in message().
#pragma once

#include "RunningApp.h"
#include "Ticker.h"

#include "AudioDeviceWatcher.h"
#include "AudioInputDevice.h"
#include "AudioOutputDevice.h"
#include "MixEngine.h"
#include "MixSnapshot.h"
#include "SampleFormat.h"
#include "Uuid.h"
#include "VirtualDevice.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace router {

class Preferences;
struct SavedPatch;

using audiocore::Uuid;

// What the folder chooser must offer: a modal chooser of directories only (no files), in which
// directories may be created, that starts in `startIn` and confirms with `prompt`.
struct FolderRequest {
    std::filesystem::path startIn;
    std::string prompt;
    bool canCreateDirectories = true;
};
// Shows the chooser; the chosen folder, or none when the user cancelled.
using FolderChooser = std::function<std::optional<std::filesystem::path>(const FolderRequest&)>;

class RouterModel : public QObject {
    Q_OBJECT

public:
    // The tick's interval, in seconds.
    static constexpr double tickInterval = 1.0 / 30.0;
    // How long after a change its save runs, in seconds.
    static constexpr double saveDelay = 0.2;
    // How long sendInto() and createVirtualDevice() wait for a new device, in seconds.
    static constexpr double deviceWaitTimeout = 3.0;
    // Colour indexes handed out to sources: 0 to colorCount - 1.
    static constexpr int64_t colorCount = 64;
    // The gains a user can set, in dB: the volume slider's range. A restored gain is held to it.
    static constexpr double minGainDB = -60;
    static constexpr double maxGainDB = 12;
    static constexpr std::string_view chooseFolderPrompt = "Choose";
    static constexpr std::string_view microphoneSettingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Microphone";

    // Reads the recording folder and format from `preferences` (the user's own when null). Queries no
    // device and starts nothing. `ticker` gives the tick (a precise timer when null); the model hands it
    // the tick's action at once, and starts it in start().
    explicit RouterModel(std::shared_ptr<Preferences> preferences = nullptr,
                         std::unique_ptr<Ticker> ticker = nullptr, QObject* parent = nullptr);
    // Stops the tick and the watcher; the engine stops as it is destroyed.
    ~RouterModel() override;
    RouterModel(const RouterModel&) = delete;
    RouterModel& operator=(const RouterModel&) = delete;

    // --- Published fields ---
    // The engine's latest report: the window's only view of sources and outputs.
    const audiocore::MixSnapshot& snapshot() const { return snapshot_; }
    // The system's input and output devices in the system's order.
    const std::vector<audiocore::AudioInputDevice>& inputs() const { return inputs_; }
    const std::vector<audiocore::AudioOutputDevice>& outputDevices() const { return outputDevices_; }
    // Running regular apps other than this application, playing ones first.
    const std::vector<RunningApp>& apps() const { return apps_; }
    // Microphone access was refused or is restricted.
    bool microphoneDenied() const { return microphoneDenied_; }
    // The driver's main device is the system's default output.
    bool bridgeIsSystemOutput() const { return bridgeIsSystemOutput_; }
    // Per recorder output, the file of its last finished recording.
    const std::map<Uuid, std::filesystem::path>& lastRecording() const { return lastRecording_; }
    // Per driver device UID, the apps that record from it.
    const std::map<std::string, std::vector<RunningApp>>& listeners() const { return listeners_; }
    // The user's extra driver devices, and whether the installed driver offers them.
    const std::vector<audiocore::VirtualDevice>& virtualDevices() const { return virtualDevices_; }
    bool virtualDevicesSupported() const { return virtualDevicesSupported_; }
    // UID of the system's default input, when that device is in inputs().
    const std::optional<std::string>& defaultInputUID() const { return defaultInputUID_; }
    // Per output, the bundle identifiers of the apps it feeds (its app targets).
    const std::map<Uuid, std::vector<std::string>>& outputApps() const { return outputApps_; }
    // Per source, its colour index: 0 to 63 as the model hands them out; a stored patch may bring any
    // other whole number, which is kept as it is.
    const std::map<Uuid, int64_t>& sourceColors() const { return sourceColors_; }
    // The banner's text.
    const std::optional<std::string>& message() const { return message_; }
    // Where recorders write, and in which format.
    const std::filesystem::path& folder() const { return folder_; }
    audiocore::SampleFormat format() const { return format_; }

    // --- Published fields the window sets ---
    // The banner's dismiss button sets none.
    void setMessage(std::optional<std::string> message);
    void setSourceColors(std::map<Uuid, int64_t> colors);
    void setOutputApps(std::map<Uuid, std::vector<std::string>> apps);

    // The engine, for what must see it as it is, not as published (the self-test's look, stopping it
    // while the program removes itself). Edits go through the model. Never replaced.
    audiocore::MixEngine& engine() { return *engine_; }
    // Where the user's settings are kept; the window keeps its own flags there too. Never replaced.
    Preferences& preferences() const { return *preferences_; }

    // --- Start-up and tick ---
    // Called once when launching has finished: fills the lists, starts the device watcher, the tick and
    // the engine, then settles the microphone permission, which always ends in restore() (at once when
    // the permission is decided, after the user's answer otherwise).
    void start();
    // Whether anyone sees the snapshot's levels (the window shows, not minimised or covered): the tick
    // runs 30 times a second while so, else 5 times, which is enough for what the program does unseen
    // (the engine's problems, the lists, the menu-bar item's menu) and wakes the program far less.
    void setLevelsWatched(bool watched);
    bool levelsWatched() const { return levelsWatched_; }

    // --- Lists ---
    void refreshDevices();
    // Also refreshes the listeners.
    void refreshApps();
    void refreshListeners();
    void refreshVirtualDevices();

    // --- Derived values, worked out afresh on every call ---
    // Apps and the whole system can be captured, and apps that play or record can be told (14.2).
    static bool processTapsAvailable();
    // Some output device is the driver's main device.
    bool bridgeInstalled() const;
    // Some source captures everything the Mac plays.
    bool hasSystemSource() const;
    // Inputs, apps and output devices that no source or output uses yet; the driver's main device
    // comes first among the outputs.
    std::vector<audiocore::AudioInputDevice> addableInputs() const;
    std::vector<RunningApp> addableApps() const;
    std::vector<audiocore::AudioOutputDevice> addableOutputs() const;
    bool isConnected(const Uuid& source, const Uuid& output) const;
    // The cables of `snapshot`: a source connected to three outputs counts three times.
    static std::size_t connectionCount(const audiocore::MixSnapshot& snapshot);
    // A device the user made in the driver (by its UID); the driver's main device is not one.
    static bool isUserVirtualDevice(const std::optional<std::string>& uid);
    // The output's title: the apps it feeds (each name as shownName() shows it), else a virtual device's
    // name, else the engine's name.
    std::string displayName(const audiocore::MixOutputStatus& output) const;
    // "TOLVI Audio Bridge" for the main device, a listed virtual device's name, else "virtual device".
    std::string virtualDeviceName(const std::string& uid) const;
    // A running app's name, else an installed app's name, else the bundle identifier.
    std::string appName(const std::string& bundleID) const;
    // The apps that record from the driver device with this UID; empty for none or no UID.
    std::vector<RunningApp> listeners(const std::optional<std::string>& uid) const;
    bool isListening(const std::string& bundleID, const std::optional<std::string>& uid) const;

    // --- The patch ---
    // Stores the engine's state now; the preferences write it to the disk a moment later, off the main
    // thread. A write that fails shows in the message until one succeeds.
    void save();
    // Stores the engine's state 0.2 s from now: one save per call, none while a restore runs.
    void saveSoon();
    // Rebuilds the stored patch in the (empty) engine, or builds and saves the starting patch when no
    // readable patch is stored. Never saves otherwise.
    void restore();
    // Finishes running and paused recordings, saves, stops the engine and waits until the preferences
    // are on the disk; false when they could not be written (Preferences::writeFailure() says why).
    // Called once at quit.
    bool shutdown();

    // --- Smaller edits (RouterModelEdits.cpp): the engine call at once, then a save ---
    // The name of every recorder the user adds.
    static constexpr std::string_view recorderName = "Recorder";
    // Sources. Removing one frees its colour before the save.
    Uuid addAppSource(const std::string& bundleID, const std::string& name);
    // The test tone, at the one pitch and level every test tone has.
    Uuid addTone();
    void setSourceMuted(const Uuid& source, bool muted);
    // A save on every call: a slider drag asks for one per step.
    void setSourceGain(const Uuid& source, double db);
    void setSourceChannels(const Uuid& source, const std::vector<int>& channels);
    void removeSource(const Uuid& source);
    // Outputs. Removing one drops its app targets before the save.
    Uuid addRecorder();
    void setOutputMuted(const Uuid& output, bool muted);
    void setOutputGain(const Uuid& output, double db);
    void setOutputChannels(const Uuid& output, const std::vector<int>& channels);
    void removeOutput(const Uuid& output);
    // Cables: disconnect(), or connect() or disconnect() as `connected` says. QObject's own
    // disconnect() stays callable beside the cable's.
    using QObject::disconnect;
    void disconnect(const Uuid& source, const Uuid& output);
    void setConnected(const Uuid& source, const Uuid& output, bool connected);
    // A pause is no change of the patch: no save.
    void pauseRecording(const Uuid& output);
    void resumeRecording(const Uuid& output);

    // --- User actions; failures go to message() ---
    std::optional<Uuid> addInput(const audiocore::AudioInputDevice& device);
    std::optional<Uuid> addOutput(const audiocore::AudioOutputDevice& device);
    void addSystemAudio();
    void toggleMuteOriginal(const audiocore::MixSourceStatus& source);
    void connect(const Uuid& source, const Uuid& output);
    // Puts `moved` where `target` is (after it when moving towards the end, before it otherwise).
    void moveSource(const Uuid& moved, const Uuid& target);
    void moveOutput(const Uuid& moved, const Uuid& target);
    // Makes (or finds) an output that plays into a driver device for `app` to record from, and records
    // the app as its target. May wait up to 3 s for a new device.
    void sendInto(const RunningApp& app);
    void removeAppTarget(const std::string& bundleID, const Uuid& output);
    // Makes a driver device and an output on it. May wait up to 3 s for the device.
    void createVirtualDevice(const std::string& name);
    void renameVirtualDevice(const std::string& uid, const std::string& name);
    // Removes the device's outputs and sources, then the device.
    void deleteVirtualDevice(const std::string& uid);
    void makeDefaultInput(const std::string& uid);
    void record(const Uuid& output);
    void stopRecording(const Uuid& output);
    // Asks the installed chooser for a new recording folder; nothing without a chooser.
    void chooseFolder();
    void setFolderChooser(FolderChooser chooser);
    void openMicrophoneSettings();

signals:
    void snapshotChanged();
    void inputsChanged();
    void outputDevicesChanged();
    void appsChanged();
    void microphoneDeniedChanged();
    void bridgeIsSystemOutputChanged();
    void lastRecordingChanged();
    void listenersChanged();
    void virtualDevicesChanged();
    void virtualDevicesSupportedChanged();
    void defaultInputUIDChanged();
    void outputAppsChanged();
    void sourceColorsChanged();
    void messageChanged();
    void folderChanged();
    void formatChanged();

private:
    // Assigns `value` to `field` and emits `changed` when they differ.
    template <typename T>
    void assign(T& field, T value, void (RouterModel::*changed)());

    // Start-up and tick (RouterModel.cpp).
    void beginRouting();
    // The ticker's action: publishes a new snapshot, puts the engine's problem into the message, hands
    // out colours, and refreshes the lists when more than a second has passed since they were last
    // refreshed by a tick.
    void tick();
    void publishProblem(const std::optional<std::string>& problem);
    void assignColors(const std::vector<audiocore::MixSourceStatus>& sources);
    void publishSnapshot();
    void setFolder(std::filesystem::path folder);

    // The patch (RouterModelPatch.cpp).
    SavedPatch currentPatch();
    void restorePatch(const SavedPatch& patch);
    void startingPatch();
    void noteMissing(const std::string& name);
    // The preferences' writer reports whether a write reached the disk.
    void noteWrite(bool written);

    // The bookkeeping of a removal (RouterModel.cpp): the source's colour, the output's app targets.
    void removeSourceColor(const Uuid& source);
    void removeOutputApps(const Uuid& output);

    // Actions (RouterModelActions.cpp).
    template <typename Device>
    std::optional<Uuid> addDevice(const Device& device);
    // Stops the recorder and keeps its file in lastRecording; a recorder that turns out idle keeps its
    // entry, or loses it when `forgetWhenIdle`. A failure to finish goes to the message.
    void finishRecording(const Uuid& output, bool forgetWhenIdle);
    void appendAppTarget(const Uuid& output, const std::string& bundleID);

    std::shared_ptr<Preferences> preferences_;
    std::unique_ptr<audiocore::MixEngine> engine_;
    std::shared_ptr<audiocore::AudioDeviceWatcher> watcher_;
    std::unique_ptr<Ticker> ticker_;
    bool started_ = false;
    bool levelsWatched_ = true;
    std::optional<uint64_t> lastSlowCheck_; // dispatch clock; none: the distant past
    // The report the next tick fills: the one published two ticks ago, whose lists and texts are reused.
    audiocore::MixSnapshot nextSnapshot_;
    // The engine's problem as the last tick found it, to tell a new problem from one already shown.
    std::optional<std::string> knownProblem_;
    bool restoring_ = false;
    FolderChooser folderChooser_;

    // Published.
    audiocore::MixSnapshot snapshot_;
    std::vector<audiocore::AudioInputDevice> inputs_;
    std::vector<audiocore::AudioOutputDevice> outputDevices_;
    std::vector<RunningApp> apps_;
    bool microphoneDenied_ = false;
    bool bridgeIsSystemOutput_ = false;
    std::map<Uuid, std::filesystem::path> lastRecording_;
    std::map<std::string, std::vector<RunningApp>> listeners_;
    std::vector<audiocore::VirtualDevice> virtualDevices_;
    bool virtualDevicesSupported_ = false;
    std::optional<std::string> defaultInputUID_;
    std::map<Uuid, std::vector<std::string>> outputApps_;
    std::map<Uuid, int64_t> sourceColors_;
    std::optional<std::string> message_;
    std::filesystem::path folder_;
    audiocore::SampleFormat format_ = audiocore::SampleFormat::int24;
};

template <typename T>
void RouterModel::assign(T& field, T value, void (RouterModel::*changed)()) {
    if (field == value)
        return;
    field = std::move(value);
    emit(this->*changed)();
}

} // namespace router
