// The error value of recording: one user-readable sentence, shown as it is.
#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace audiocore {

class WavError : public std::exception {
public:
    explicit WavError(std::string description);

    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // How messages name a file or folder: by its last path component, with a NUL byte (which no path
    // the system takes can hold) shown as U+FFFD so that the sentence stays printable.
    static std::string name(const std::filesystem::path& path);
    // How messages name a folder, or a file whose folder is the trouble: by its whole path, shown the
    // same way.
    static std::string path(const std::filesystem::path& path);

private:
    std::string description_;
};

} // namespace audiocore
