// Fault injection: makes chosen calls of the HAL or the audio unit fail with a chosen status, so tests
// can prove how callers handle every failing step.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <mutex>
#include <optional>
#include <vector>

namespace host {

class Faults {
public:
    enum class Call {
        HasProperty, // the call answers false
        IsPropertySettable,
        GetPropertyDataSize,
        GetPropertyData,
        SetPropertyData,
        AddPropertyListener,
        RemovePropertyListener,
        CreateIOProcID,
        DestroyIOProcID,
        DeviceStart,
        DeviceStop,
        ComponentFindNext, // the call finds nothing
        ComponentInstanceNew,
        ComponentInstanceDispose,
        UnitSetProperty,
        UnitGetProperty,
        UnitInitialize,
        UnitUninitialize,
        OutputUnitStart,
        OutputUnitStop,
        CreateProcessTap,
        DestroyProcessTap,
        CreateAggregateDevice,
        DestroyAggregateDevice,
    };

    // Which calls a fault applies to; an absent field matches every call.
    struct Match {
        std::optional<UInt32> selector; // HAL selector, or audio unit property ID
        std::optional<UInt32> object;   // HAL object ID
    };

    // The next `times` matching calls, after `skip` matching calls have passed, return `status`.
    void failNext(Call call, OSStatus status, Match match = {}, unsigned times = 1, unsigned skip = 0);
    // Called by the stand-ins at the start of each call: the status to fail with, if a fault applies.
    std::optional<OSStatus> take(Call call, UInt32 object = 0, UInt32 selector = 0);
    void clear();
    std::size_t pending() const;

private:
    struct Fault {
        Call call;
        OSStatus status;
        Match match;
        unsigned times;
        unsigned skip;
    };
    mutable std::mutex mutex_;
    std::vector<Fault> faults_;
};

} // namespace host
