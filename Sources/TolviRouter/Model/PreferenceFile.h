// The preferences file on the disk: how it is read, replaced and removed. No Qt, no threads of its own.
//
// Reading never blocks and never reads without end: only a regular file (or a link to one) of at most
// maxFileSize bytes is read; a FIFO, a device, a socket or a folder at the path reads as nothing.
//
// A write replaces the file whole or not at all, and only where a regular file lies (or nothing yet):
// the new content goes to a temporary beside it ("<name>.XXXXXX"), is synced and renamed over the file,
// through a link to the file the link names. Anything else at the path (a device, a FIFO, a socket, a
// folder, a link to one of them or to nothing) is left as it is and the write fails. Writers of one
// file take turns through an advisory lock on "<name>.lock", which the system releases when its holder
// ends, however it ends: a lock file left behind (also an empty one of an older version) stops nobody.
// The turn's holder also removes temporaries that writers which died left behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace router {

class PreferenceFile {
public:
    // Settings are a few kilobytes; a larger file is not one that we wrote.
    static constexpr std::uintmax_t maxFileSize = std::uintmax_t{16} << 20;

    explicit PreferenceFile(std::filesystem::path path);

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path lockPath() const;

    // The file's bytes; none when nothing readable lies at the path.
    std::optional<std::string> read() const;

    // Replaces the file's content with `bytes`, making its folder when needed; false when the file could
    // not be written, which leaves it as it was. Blocks while another writer has its turn.
    bool write(std::string_view bytes) const;

    // Removes the file (a link itself, not what it names), its lock and the temporaries of its writers,
    // then its folder when nothing else is in it.
    void remove() const;

    // Whether `name` is that of a writer's temporary of the file called `file`: "<file>." and six letters
    // or digits.
    static bool isTemporaryName(std::string_view name, std::string_view file);

private:
    // Where a write must go: the path itself, or the regular file that a link there names; none when
    // something else lies there.
    std::optional<std::filesystem::path> target() const;

    std::filesystem::path path_;
};

} // namespace router
