// The kind of a mix source, stored and coded by its text value.
#pragma once

#include <optional>
#include <string_view>

namespace audiocore {

enum class MixSourceKind {
    device, // "device": an input device, captured through InputCapture
    tone,   // "tone": the test tone
    app,    // "app": the sound of one app (all its processes), through a process tap
    system, // "system": everything the Mac plays except this application, through a process tap
};

std::string_view rawValue(MixSourceKind kind);

// The kind with the given text value; none for any other text (the caller reports an invalid value).
std::optional<MixSourceKind> mixSourceKindFromRawValue(std::string_view text);

} // namespace audiocore
