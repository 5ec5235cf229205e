#include "WavError.h"

#include <utility>

namespace audiocore {

WavError::WavError(std::string description)
    : description_(std::move(description)) {}

std::string WavError::name(const std::filesystem::path& path) {
    std::string shown;
    for (const char c : path.filename().string()) {
        shown += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    }
    return shown;
}

} // namespace audiocore
