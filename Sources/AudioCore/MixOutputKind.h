// The kind of a mix output, stored and coded by its text value.
#pragma once

#include <optional>
#include <string_view>

namespace audiocore {

enum class MixOutputKind {
    device,   // "device": an output device, including the driver's virtual devices
    recorder, // "recorder": a WAV recorder
};

std::string_view rawValue(MixOutputKind kind);

// The kind with the given text value; none for any other text (the caller reports an invalid value).
std::optional<MixOutputKind> mixOutputKindFromRawValue(std::string_view text);

} // namespace audiocore
