/*
 * Converts MixSourceKind to and from its stored text through one table, so both directions share
 * the same pairs. Unknown text gives none.
 */
#include "MixSourceKind.h"

#include <array>
#include <utility>

namespace audiocore {

namespace {

constexpr std::array<std::pair<MixSourceKind, std::string_view>, 4> kinds{{
    {MixSourceKind::device, "device"},
    {MixSourceKind::tone, "tone"},
    {MixSourceKind::app, "app"},
    {MixSourceKind::system, "system"},
}};

} // namespace

std::string_view rawValue(MixSourceKind kind) {
    for (const auto& [k, text] : kinds) {
        if (k == kind) {
            return text;
        }
    }
    // Reached only by a value outside the table's four kinds, which is written as "device".
    return "device";
}

std::optional<MixSourceKind> mixSourceKindFromRawValue(std::string_view text) {
    for (const auto& [k, value] : kinds) {
        if (value == text) {
            return k;
        }
    }
    return std::nullopt;
}

} // namespace audiocore
