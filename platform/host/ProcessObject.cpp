/*
 * Implements the HAL process object. It answers queries for PID, bundle ID, running state and
 * devices, and passes each rendered output block to the taps that capture the process. setDevices
 * and setTaps replace their lists whole under their own mutexes. getProperty and rendered read
 * those lists under the same locks, so a reader sees either the old list or the new one, never a
 * mix. Addresses on another element, or with other selectors, go to HalObject.
 */
#include "ProcessObject.h"

#include <algorithm>

namespace host {

ProcessObject::ProcessObject(AudioObjectID id, pid_t pid, std::string bundleID,
                             std::shared_ptr<const SignalGenerator> signal)
    : HalObject(id, kAudioProcessClassID)
    , pid_(pid)
    , bundleID_(std::move(bundleID))
    , signal_(std::move(signal)) {}

bool ProcessObject::hasProperty(const AudioObjectPropertyAddress& a) const {
    if (a.mElement != kAudioObjectPropertyElementMain)
        return HalObject::hasProperty(a);
    switch (a.mSelector) {
    case kAudioProcessPropertyPID:
    case kAudioProcessPropertyBundleID:
    case kAudioProcessPropertyIsRunningInput:
    case kAudioProcessPropertyIsRunningOutput:
    case kAudioProcessPropertyDevices:
        // On the main element these five selectors exist only in global, input and output scope.
        // Any other scope is reported absent and is not passed to the base.
        return a.mScope == kAudioObjectPropertyScopeGlobal || a.mScope == kAudioObjectPropertyScopeInput ||
               a.mScope == kAudioObjectPropertyScopeOutput;
    default:
        return HalObject::hasProperty(a);
    }
}

bool ProcessObject::setDevices(std::vector<AudioObjectID> input, std::vector<AudioObjectID> output) {
    std::lock_guard lock(devicesMutex_);
    // Unchanged lists return false, so the caller can skip telling listeners. Setting input {5}
    // and output {7} twice returns true and then false.
    if (input == inputDevices_ && output == outputDevices_)
        return false;
    inputDevices_ = std::move(input);
    outputDevices_ = std::move(output);
    return true;
}

void ProcessObject::setTaps(std::vector<std::shared_ptr<TapObject>> taps) {
    std::lock_guard lock(tapsMutex_);
    taps_ = std::move(taps);
}

void ProcessObject::rendered(const RenderedOutput& output) const {
    // The lock is held across every capture. setTaps therefore waits until the block has reached
    // all the current taps, and a tap it drops gets nothing after it returns.
    std::lock_guard lock(tapsMutex_);
    for (const auto& tap : taps_)
        tap->capture(output);
}

OSStatus ProcessObject::getProperty(const AudioObjectPropertyAddress& a, const Qualifier& qualifier,
                                    PropertyValue& out) const {
    // Checked first, so a known selector in an unsupported scope fails here and never reaches the
    // switch.
    if (!hasProperty(a))
        return kAudioHardwareUnknownPropertyError;
    switch (a.mSelector) {
    case kAudioProcessPropertyPID:
        out = PropertyValue::scalar<pid_t>(pid_);
        return kAudioHardwareNoError;
    case kAudioProcessPropertyBundleID:
        out = PropertyValue::string(bundleID_);
        return kAudioHardwareNoError;
    case kAudioProcessPropertyIsRunningInput:
        // A process marked gone reports 0 even if its running flag is still set.
        out = PropertyValue::scalar<UInt32>(isAlive() && isRunningInput() ? 1 : 0);
        return kAudioHardwareNoError;
    case kAudioProcessPropertyIsRunningOutput:
        out = PropertyValue::scalar<UInt32>(isAlive() && isRunningOutput() ? 1 : 0);
        return kAudioHardwareNoError;
    case kAudioProcessPropertyDevices: {
        // Input scope: what it records from; output scope: what it plays to; global: both.
        std::lock_guard lock(devicesMutex_);
        std::vector<AudioObjectID> devices;
        if (a.mScope != kAudioObjectPropertyScopeOutput)
            devices = inputDevices_;
        // Input devices come first, then output devices not already listed. With input {3,5} and
        // output {5,9}, input scope gives {3,5}, output scope gives {5,9} and global gives
        // {3,5,9}.
        if (a.mScope != kAudioObjectPropertyScopeInput)
            for (AudioObjectID d : outputDevices_)
                if (std::find(devices.begin(), devices.end(), d) == devices.end())
                    devices.push_back(d);
        out = PropertyValue::array(devices);
        return kAudioHardwareNoError;
    }
    default:
        return HalObject::getProperty(a, qualifier, out);
    }
}

} // namespace host
