#include "RecordingEngine.h"

#include <ctime>
#include <system_error>

namespace audiocore {

namespace {

// The search ends here even when every name reads as taken (a broken file system, a path the system
// cuts short): the last candidate is returned, and creating it exclusively then fails with the
// system's own reason instead of the engine searching for ever with its lock held.
constexpr long kLastNumber = 1000;

// Any directory entry counts as taken, a dangling link included: the exclusive create would fail on it.
bool entryExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace

std::string RecordingEngine::defaultName(std::chrono::system_clock::time_point date) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    // Re-read the time zone: the user may have changed it since the last recording.
    tzset();
    std::tm local{};
    localtime_r(&seconds, &local);
    // Only numeric fields: the text is the same in every locale.
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d at %H.%M.%S", &local);
    return "Recording " + std::string(text, length);
}

std::filesystem::path RecordingEngine::uniqueURL(const std::filesystem::path& folder,
                                                 const std::string& name) {
    std::filesystem::path candidate = folder / (name + ".wav");
    for (long number = 2; number <= kLastNumber && entryExists(candidate); ++number) {
        candidate = folder / (name + " " + std::to_string(number) + ".wav");
    }
    return candidate;
}

} // namespace audiocore
