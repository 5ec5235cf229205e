// The patch as it is stored: the engine's sources and outputs in their order, with what the model adds
// to them (a source's colour, the apps an output feeds), and the cables as positions in the two lists.
// Engine identifiers are never stored: a restore makes fresh sources and outputs.
//
// An optional field that is absent is left out of the stored text. Integers are kept at 64 bits, as the
// stored text may carry any whole number: a value the model never writes is read unchanged, never
// wrapped into one that means something else.
#pragma once

#include "MixOutputKind.h"
#include "MixSourceKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace router {

struct SavedSource {
    audiocore::MixSourceKind kind = audiocore::MixSourceKind::device;
    std::optional<std::string> deviceUID; // device sources
    std::optional<std::string> bundleID;  // app sources
    // Whether the app's or the system's own playback is silenced while captured. Always written (false
    // for device and tone sources); absent in a stored patch reads as false.
    std::optional<bool> muteOriginal;
    std::string name;
    double gainDB = 0.0;
    bool muted = false;
    std::optional<int64_t> color;                 // colour index; absent without an entry in the model
    std::optional<std::vector<int64_t>> channels; // chosen device channels, 0-based; absent when none

    friend bool operator==(const SavedSource&, const SavedSource&) = default;
};

struct SavedOutput {
    audiocore::MixOutputKind kind = audiocore::MixOutputKind::device;
    std::optional<std::string> deviceUID; // device outputs
    std::string name;
    double gainDB = 0.0;
    bool muted = false;
    std::optional<std::vector<std::string>> apps; // bundle identifiers of the apps it feeds
    std::optional<std::vector<int64_t>> channels; // chosen device channels; absent when none

    friend bool operator==(const SavedOutput&, const SavedOutput&) = default;
};

struct SavedPatch {
    std::vector<SavedSource> sources; // engine order
    std::vector<SavedOutput> outputs; // engine order
    // One [source index, output index] per connection, grouped by output. A stored patch may hold
    // entries of any length; a restore uses only well-formed ones.
    std::vector<std::vector<int64_t>> cables;

    friend bool operator==(const SavedPatch&, const SavedPatch&) = default;
};

} // namespace router
