// App and system sources: opening their process taps, and the parts of the health pass that follow
// apps as they quit, restart and start helper processes, and taps whose device changes rate. The
// engine lock is held throughout.
#include "MixEngine.h"

#include "AudioProcesses.h"
#include "CaptureError.h"
#include "MixEngineRecords.h"
#include "ProcessTapInput.h"

#include <CoreAudio/AudioHardware.h>
#include <Foundation/NSProcessInfo.h>

#include <algorithm>
#include <set>

namespace audiocore {

namespace {

// An app's auxiliary processes carry its bundle identifier followed by "." and more.
bool matchesApp(const std::string& processBundleID, const std::optional<std::string>& appBundleID) {
    // With no bundle identifier there is nothing to match, so a source without one taps no
    // process.
    if (!appBundleID) {
        return false;
    }
    const std::string& app = *appBundleID;
    // The size check leaves at least one character after the dot. For app "com.a.B",
    // "com.a.B.helper" matches, "com.a.Bz" fails the dot test, and "com.a.B." fails the size test.
    return processBundleID == app || (processBundleID.size() > app.size() + 1 &&
                                      processBundleID.starts_with(app) && processBundleID[app.size()] == '.');
}

// Returns the audio object IDs of every listed process that belongs to the app, in list order;
// empty when none is running.
std::vector<AudioObjectID> matchingProcesses(const std::vector<AudioProcess>& processes,
                                             const std::optional<std::string>& bundleID) {
    std::vector<AudioObjectID> ids;
    for (const AudioProcess& process : processes) {
        if (matchesApp(process.bundleID, bundleID)) {
            ids.push_back(process.id);
        }
    }
    return ids;
}

std::optional<double> nominalRate(AudioObjectID device) {
    const AudioObjectPropertyAddress address{kAudioDevicePropertyNominalSampleRate,
                                             kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    Float64 rate = 0.0;
    UInt32 size = sizeof rate;
    // A failed read or a reply of the wrong size counts as unreadable, never as a rate of 0.
    if (AudioObjectGetPropertyData(device, &address, 0, nullptr, &size, &rate) != 0 || size != sizeof rate) {
        return std::nullopt;
    }
    return rate;
}

// Expects a live input, since it dereferences it. The resampler goes with the input, so whatever
// attaches next starts without the old one.
void dropInput(std::shared_ptr<MixInput>& input, std::optional<Resampler>& resampler) {
    input->close();
    input.reset();
    resampler.reset();
}

} // namespace

// Process taps exist from macOS 14.2 on; the one place that asks.
bool MixEngine::processTapsAvailable() {
    return NSProcessInfo::processInfo().isOperatingSystemAtLeastVersion({14, 2, 0});
}

// --- Operations ---

Uuid MixEngine::addAppSource(const std::string& bundleID, const std::string& name, bool muteOriginal) {
    std::scoped_lock guard(lock_);
    auto source = std::make_shared<Source>();
    source->kind = MixSourceKind::app;
    source->name = name;
    source->bundleID = bundleID;
    source->muteOriginal = muteOriginal;
    // Without tap support, or when the tap cannot open, the source is still added and its ID
    // returned. It simply has no input until the health pass opens one.
    if (processTapsAvailable()) {
        try {
            openTap(*source);
        } catch (const CaptureError&) {
            // The source waits without input; the health pass taps it when it can.
        }
    }
    sources_.push_back(source);
    return source->id;
}

Uuid MixEngine::addSystemAudio(bool muteOriginal) {
    std::scoped_lock guard(lock_);
    auto source = std::make_shared<Source>();
    source->kind = MixSourceKind::system;
    source->name = "Everything the Mac plays";
    source->muteOriginal = muteOriginal;
    openTap(*source);
    sources_.push_back(source);
    return source->id;
}

void MixEngine::setMuteOriginal(const Uuid& id, bool muteOriginal) {
    std::scoped_lock guard(lock_);
    Source* source = findSource(id);
    // Only tap sources have an original to mute. For other kinds, and for unknown IDs, this does
    // nothing.
    if (source == nullptr || (source->kind != MixSourceKind::app && source->kind != MixSourceKind::system)) {
        return;
    }
    source->muteOriginal = muteOriginal;
    // The mute behaviour is fixed when a tap is created, so changing it means closing the current
    // tap and opening a new one.
    if (source->input) {
        dropInput(source->input, source->resampler);
    }
    if (processTapsAvailable()) {
        openTap(*source);
    }
}

// --- Attachment ---

void MixEngine::openTap(Source& source) {
    const std::vector<AudioProcess> processes = AudioProcesses::list();
    std::shared_ptr<ProcessTapInput> tap;
    std::vector<AudioObjectID> tapped;
    // The system source taps everything globally, leaving out this process so the mix does not
    // capture its own output. If this process has no audio object yet, nothing is excluded.
    if (source.kind == MixSourceKind::system) {
        std::vector<AudioObjectID> excluding;
        if (const auto self = AudioProcesses::object(NSProcessInfo::processInfo().processIdentifier())) {
            excluding.push_back(*self);
        }
        tap = std::make_shared<ProcessTapInput>(std::vector<AudioObjectID>{}, excluding, source.muteOriginal,
                                                source.name);
    } else {
        tapped = matchingProcesses(processes, source.bundleID);
        // No running process matches, so the source keeps whatever input it had and nothing is
        // recorded.
        if (tapped.empty()) {
            return;
        }
        tap = std::make_shared<ProcessTapInput>(tapped, std::vector<AudioObjectID>{}, source.muteOriginal,
                                                source.name);
    }
    // Recorded for checkAppSources, which compares this list against the processes now running.
    source.tappedProcesses = std::move(tapped);
    tap->start(); // on failure the new tap is released here and the source keeps what it had
    attach(std::move(tap), source);
}

// --- Health pass ---

void MixEngine::checkTapRates() {
    for (const auto& source : sources_) {
        if (source->kind != MixSourceKind::app && source->kind != MixSourceKind::system) {
            continue;
        }
        // Only sources whose input is a process tap with an aggregate device are checked.
        auto* tap = dynamic_cast<ProcessTapInput*>(source->input.get());
        if (tap == nullptr || tap->aggregateID() == 0) {
            continue;
        }
        const std::optional<double> first = nominalRate(tap->aggregateID());
        if (!first || *first <= 0) {
            continue; // unreadable for now: leave the tap alone
        }
        const double rate = nominalRate(tap->aggregateID()).value_or(0.0);
        // An input's sampleRate is fixed for its life, so a tap whose device now runs at another
        // rate is dropped rather than adjusted.
        if (rate != tap->sampleRate()) {
            dropInput(source->input, source->resampler);
        }
    }
}

void MixEngine::checkAppSources() {
    // Listed lazily, so a pass with no app sources never queries the process list.
    std::optional<std::vector<AudioProcess>> processes; // listed once per pass, when first needed
    for (const auto& source : sources_) {
        if (source->kind != MixSourceKind::app) {
            continue;
        }
        if (!processes) {
            processes = AudioProcesses::list();
        }
        const std::vector<AudioObjectID> matching = matchingProcesses(*processes, source->bundleID);
        const std::set<AudioObjectID> alive = [&] {
            std::set<AudioObjectID> ids;
            for (const AudioProcess& process : *processes) {
                ids.insert(process.id);
            }
            return ids;
        }();
        const auto& tapped = source->tappedProcesses;
        // True only when something was tapped and none of those processes is still listed. For
        // example, tapped {10, 11} with listed IDs {12, 40} gives true.
        const bool allGone =
            !tapped.empty() &&
            std::none_of(tapped.begin(), tapped.end(), [&](AudioObjectID id) { return alive.contains(id); });
        // Compared as sets, so order and duplicates do not count as a change.
        const bool same = std::set<AudioObjectID>(matching.begin(), matching.end()) ==
                          std::set<AudioObjectID>(tapped.begin(), tapped.end());
        // Drops the input when every tapped process is gone, or when the app's processes changed
        // and some remain. For example, tapped {10} and matching {10, 11} (a helper started) drops
        // the input here and reopens it below tapping both. If the app quit, tapped {10} and
        // matching {} drop it here and reopen nothing.
        if (source->input && (allGone || (!same && !matching.empty()))) {
            dropInput(source->input, source->resampler);
        }
        // Reopens whenever the app has processes and the source has no input: after a drop above,
        // or after an earlier open failed.
        if (!source->input && !matching.empty()) {
            try {
                openTap(*source);
            } catch (const CaptureError&) {
                // For example while the permission to record system audio is refused; retried.
            }
        }
    }
}

} // namespace audiocore
