// The preferences file's text: one JSON object of the values under their keys, indented; bytes are
// written as {"data": "<base64>"}, so that they read back as bytes and never as text. This is the
// format that every earlier version wrote. No Qt.
//
// In memory the values are one JSON object in which bytes are binary values. A key that this version
// does not know is kept as it was read.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace router::PreferenceFormat {

using Values = nlohmann::json;

// Nesting deeper than this makes a file unreadable, as it did for earlier versions: no setting nests
// at all, and the writer's recursion stays bounded.
inline constexpr int maxDepth = 1024;

// The values in `text`; none when it is not one JSON object.
std::optional<Values> parse(std::string_view text);

// The file's text for `values` (an object). Text that is not UTF-8 is written with U+FFFD in place of
// the bad bytes.
std::string print(const Values& values);

// Base64 with padding; the reader skips what is not of the alphabet, as earlier versions did.
std::string toBase64(std::string_view bytes);
std::string fromBase64(std::string_view text);

} // namespace router::PreferenceFormat
