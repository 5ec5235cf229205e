/*
 * Keeps the error sentence and renders file names and paths for messages, both through one helper
 * that replaces each NUL byte the same way.
 */
#include "WavError.h"

#include <utility>

namespace audiocore {

WavError::WavError(std::string description)
    : description_(std::move(description)) {}

namespace {

std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        // Bytes are copied one by one, so multibyte UTF-8 passes through unchanged; only a NUL
        // grows, to three bytes.
        shown += c == '\0' ? std::string("\xEF\xBF\xBD") : std::string(1, c);
    }
    return shown;
}

} // namespace

std::string WavError::name(const std::filesystem::path& path) {
    return printable(path.filename().string());
}

std::string WavError::path(const std::filesystem::path& path) {
    return printable(path.string());
}

} // namespace audiocore
