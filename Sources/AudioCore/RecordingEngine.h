// Naming of new recordings: the default name from the local date and time, and the first free file
// name in the recording folder.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

namespace audiocore {

class RecordingEngine {
public:
    RecordingEngine() = delete;

    // "Recording " and the date in the local time zone as "yyyy-MM-dd 'at' HH.mm.ss", e.g.
    // "Recording 2026-03-05 at 14.07.09".
    static std::string defaultName(std::chrono::system_clock::time_point date);

    // folder/name.wav when nothing exists at that path, else the first free of folder/name 2.wav,
    // folder/name 3.wav, ... up to folder/name 1000.wav, which is returned even when taken. The name is
    // not reserved: creating the file must still be exclusive.
    static std::filesystem::path uniqueURL(const std::filesystem::path& folder, const std::string& name);
};

} // namespace audiocore
