/*
 * Converts MixOutputKind to and from its stored text. Every kind but recorder writes "device", and
 * unknown text gives none.
 */
#include "MixOutputKind.h"

namespace audiocore {

std::string_view rawValue(MixOutputKind kind) {
    return kind == MixOutputKind::recorder ? "recorder" : "device";
}

std::optional<MixOutputKind> mixOutputKindFromRawValue(std::string_view text) {
    if (text == "device") {
        return MixOutputKind::device;
    }
    if (text == "recorder") {
        return MixOutputKind::recorder;
    }
    return std::nullopt;
}

} // namespace audiocore
