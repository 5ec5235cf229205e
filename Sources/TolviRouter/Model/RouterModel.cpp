// Creation, start-up, the microphone permission and the tick.
#include "RouterModel.h"

#include "MainQueuePump.h"
#include "Preferences.h"
#include "TimerTicker.h"

#include <AVFoundation/AVFoundation.h>
#include <Dispatch/Dispatch.h>
#include <Foundation/Foundation.h>

#include <QPointer>

#include <chrono>
#include <set>

namespace router {

namespace {

// Refreshes run from the tick when strictly more than this has passed since the last one.
constexpr uint64_t slowCheckInterval = 1'000'000'000; // ns
// The tick while the levels are watched, and while they are not.
constexpr std::chrono::milliseconds watchedTick(33);
constexpr std::chrono::milliseconds unwatchedTick(200);

} // namespace

RouterModel::RouterModel(std::shared_ptr<Preferences> preferences, std::unique_ptr<Ticker> ticker,
                         QObject* parent)
    : QObject(parent)
    , preferences_(preferences ? std::move(preferences) : std::make_shared<Preferences>())
    , engine_(std::make_unique<audiocore::MixEngine>())
    , ticker_(ticker ? std::move(ticker) : std::make_unique<TimerTicker>()) {
    ticker_->setAction([this] { tick(); });
    // The stored folder is taken as it is, whether or not it exists: recording makes it when needed.
    const std::filesystem::path defaultFolder = Preferences::musicFolder() / "TOLVI Router";
    if (const auto stored = preferences_->recordingFolder())
        folder_ = std::filesystem::path(*stored);
    else
        folder_ = defaultFolder;
    // A recording whose folder is taken away while it records, and cannot be made again, is kept there.
    engine_->setRescueFolder(defaultFolder);
    format_ = preferences_->sampleFormat() == "float32" ? audiocore::SampleFormat::float32
                                                        : audiocore::SampleFormat::int24;
    QPointer<RouterModel> self(this);
    preferences_->setWriteObserver([self](bool written) {
        if (self)
            self->noteWrite(written);
    });
}

RouterModel::~RouterModel() {
    ticker_->stop();
    watcher_.reset();
}

// ---------------------------------------------------------------------------------------------------
// Edits the window makes

void RouterModel::setMessage(std::optional<std::string> message) {
    assign(message_, std::move(message), &RouterModel::messageChanged);
}

void RouterModel::setSourceColors(std::map<Uuid, int64_t> colors) {
    assign(sourceColors_, std::move(colors), &RouterModel::sourceColorsChanged);
}

void RouterModel::setOutputApps(std::map<Uuid, std::vector<std::string>> apps) {
    assign(outputApps_, std::move(apps), &RouterModel::outputAppsChanged);
}

void RouterModel::removeSourceColor(const Uuid& source) {
    if (!sourceColors_.count(source))
        return;
    auto colors = sourceColors_;
    colors.erase(source);
    setSourceColors(std::move(colors));
}

void RouterModel::removeOutputApps(const Uuid& output) {
    if (!outputApps_.count(output))
        return;
    auto apps = outputApps_;
    apps.erase(output);
    setOutputApps(std::move(apps));
}

void RouterModel::setFolder(std::filesystem::path folder) {
    // Stored also when it is the folder already in use: a folder the user chose stays the chosen one,
    // even where it is the default, which follows the desktop's Music folder.
    preferences_->setRecordingFolder(folder.string());
    if (folder == folder_)
        return;
    folder_ = std::move(folder);
    emit folderChanged();
}

// ---------------------------------------------------------------------------------------------------
// Start-up

bool RouterModel::processTapsAvailable() {
    return NSProcessInfo::processInfo().isOperatingSystemAtLeastVersion({14, 2, 0});
}

void RouterModel::start() {
    if (started_)
        return;
    started_ = true;
    MainQueuePump::install();
    // The lists first: restore() looks the stored devices up in them.
    refreshVirtualDevices();
    refreshDevices();
    refreshApps();

    QPointer<RouterModel> self(this);
    watcher_ = audiocore::AudioDeviceWatcher::make([self] {
        if (self)
            self->refreshDevices();
    });

    ticker_->start(levelsWatched_ ? watchedTick : unwatchedTick);

    engine_->start();
    beginRouting();
}

void RouterModel::beginRouting() {
    switch (AVCaptureDevice::authorizationStatusForMediaType(AVMediaTypeAudio)) {
    case AVAuthorizationStatusNotDetermined: {
        // The answer comes on a thread of the system's choosing; the model is used on the main thread
        // alone. A model that is gone by then restores nothing.
        QPointer<RouterModel> self(this);
        AVCaptureDevice::requestAccessForMediaType(AVMediaTypeAudio, [self](bool granted) {
            dispatch_async(dispatch_get_main_queue(), [self, granted] {
                if (!self)
                    return;
                self->assign(self->microphoneDenied_, !granted, &RouterModel::microphoneDeniedChanged);
                self->restore();
            });
        });
        return;
    }
    case AVAuthorizationStatusAuthorized:
        restore();
        return;
    case AVAuthorizationStatusDenied:
    case AVAuthorizationStatusRestricted:
        assign(microphoneDenied_, true, &RouterModel::microphoneDeniedChanged);
        restore();
        return;
    }
}

// ---------------------------------------------------------------------------------------------------
// The tick

void RouterModel::setLevelsWatched(bool watched) {
    if (levelsWatched_ == watched)
        return;
    levelsWatched_ = watched;
    if (started_)
        ticker_->setInterval(watched ? watchedTick : unwatchedTick); // from now: no slow wait left
}

void RouterModel::tick() {
    // Filling a kept report allocates nothing while the patch stays as it is.
    engine_->snapshot(nextSnapshot_);
    publishProblem(nextSnapshot_.problem);
    assignColors(nextSnapshot_.sources);
    std::swap(snapshot_, nextSnapshot_);
    emit snapshotChanged();

    const uint64_t now = dispatch::now();
    if (!lastSlowCheck_ || now - *lastSlowCheck_ > slowCheckInterval) {
        lastSlowCheck_ = now;
        refreshDevices();
        refreshApps();
        refreshVirtualDevices();
    }
}

// A problem stays in the engine: it comes back after the user dismissed it, and a new one replaces an
// action's message. A problem already shown does not replace a message that came after it, which is
// the newer news (say, the error that ended the recording the problem was about). No problem leaves
// the message alone.
void RouterModel::publishProblem(const std::optional<std::string>& problem) {
    if (!problem)
        return;
    if (message_ != problem && (!message_ || knownProblem_ != problem))
        setMessage(problem);
    if (knownProblem_ != problem)
        knownProblem_ = problem;
}

void RouterModel::assignColors(const std::vector<audiocore::MixSourceStatus>& sources) {
    const auto known = [this](const audiocore::MixSourceStatus& s) { return sourceColors_.count(s.id) > 0; };
    if (std::all_of(sources.begin(), sources.end(), known))
        return; // the common case, 30 times a second
    auto colors = sourceColors_;
    for (const auto& source : sources) {
        if (colors.count(source.id))
            continue;
        std::set<int64_t> taken;
        for (const auto& entry : colors)
            taken.insert(entry.second);
        int64_t index = 0;
        while (index < colorCount && taken.count(index))
            ++index;
        colors[source.id] = index < colorCount ? index : 0; // all taken: colours repeat from the first
    }
    setSourceColors(std::move(colors));
}

void RouterModel::publishSnapshot() {
    engine_->snapshot(snapshot_);
    emit snapshotChanged();
}

} // namespace router
