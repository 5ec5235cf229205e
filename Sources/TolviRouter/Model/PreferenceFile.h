// The preferences file on the disk: how it is read, replaced and removed. No Qt, no threads of its own.
//
// Reading never blocks and never reads without end: only a regular file (or a link to one) of at most
// maxFileSize bytes is read; a FIFO, a device, a socket or a folder at the path reads as nothing.
//
// A write replaces the file whole or not at all, and only where a regular file lies (or nothing yet):
// the new content goes to a temporary beside it, is synced and renamed over the file, through a link to
// the file the link names. Anything else at the path (a device, a FIFO, a socket, a folder, a link to
// one of them or to nothing) is left as it is and the write fails. Writers of one file take turns
// through an advisory lock on "<name>.lock", which the system releases when its holder ends, however it
// ends: a lock file left behind (also an empty one of an older version) stops nobody.
//
// A temporary is named "<name>.tolvi-<writer's process id>-XXXXXX.tmp", a name no user gives a file,
// and its writer holds an advisory lock on it until it is renamed or removed. A write removes the
// temporaries of its file whose writer no longer runs: its process is gone and nobody holds their lock.
// Having the turn proves nothing here, as writers through another link to the same file take turns at
// another lock. Nothing else beside the file or beside what a link names is ever touched; temporaries
// of older versions ("<name>.XXXXXX", which a user's own file may look like) are left alone.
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
    // Where writers take turns.
    std::filesystem::path lockPath() const;
    // Where the one program that uses the file holds a lock for its whole life (SingleInstance).
    std::filesystem::path instanceLockPath() const;

    // The file's bytes; none when nothing readable lies at the path.
    std::optional<std::string> read() const;

    // Replaces the file's content with `bytes`, making its folder when needed; false when the file could
    // not be written, which leaves it as it was, and then `why` (when given) says why, in the system's
    // words ("No space left on device"). Blocks while another writer has its turn.
    bool write(std::string_view bytes, std::string* why = nullptr) const;

    // Removes the file (a link itself, not what it names), its locks and the temporaries of writers that
    // no longer run (beside it and beside what a link names), then its folder when nothing else is in it.
    void remove() const;

private:
    bool replace(std::string_view bytes, std::string& why) const;
    // Where a write must go: the path itself, or the regular file that a link there names; none when
    // something else lies there, and then `why` says what.
    std::optional<std::filesystem::path> target(std::string& why) const;

    std::filesystem::path path_;
};

} // namespace router
