// Reading and writing the stored patch as one JSON object (UTF-8). No Qt: the reader is fuzzed on its
// own.
//
// The reader is strict about shape and lenient about extras: unknown keys are ignored and a null counts
// as a missing key, but a required key that is missing, or any key of the wrong type, or a "kind" that is
// not one of the known texts makes the whole document unreadable. Integers must be whole numbers that
// fit in 64 bits (3.0 is 3; 3.5 and 1e30 are not integers); numbers must be finite.
#pragma once

#include "SavedPatch.h"

#include <optional>
#include <string>
#include <string_view>

namespace router::PatchCodec {

// The patch in `text`; none when the text is not a readable patch.
std::optional<SavedPatch> decode(std::string_view text);

// The patch as compact JSON, keys in field order, optional fields left out when absent. None when the
// patch cannot be written: a gain that is not a finite number has no JSON form. Text that is not UTF-8
// is written with U+FFFD in place of the bad bytes.
std::optional<std::string> encode(const SavedPatch& patch);

} // namespace router::PatchCodec
