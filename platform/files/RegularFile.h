// Reading a whole file that comes from outside (a bundle's information file, a plug-in's storage, a
// world's files) without trusting what lies at its path: only a regular file of a bounded size is read,
// so that a folder, a FIFO (which would block the reader for good) or a link to an endless device
// (which would read until memory runs out) is refused with a reason instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace files {

class RegularFile {
public:
    enum class Status { read, missing, refused };

    struct Contents {
        Status status = Status::refused;
        std::string bytes;  // the whole file when read
        std::string reason; // why not, for a message: "No such file or directory", "it is a folder", ...
    };

    RegularFile() = delete;

    // The file's bytes when `path` (after links) is a regular file of at most `maxBytes` bytes; a file
    // that does not exist is `missing`, anything else that cannot be read is `refused`.
    static Contents read(const std::filesystem::path& path, std::uintmax_t maxBytes);
};

} // namespace files
