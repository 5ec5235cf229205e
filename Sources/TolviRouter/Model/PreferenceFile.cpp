#include "PreferenceFile.h"

#include <files/RegularFile.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace router {

namespace {

// A temporary's name: "<file>" + mark + "<process id>-XXXXXX" + end.
constexpr std::string_view temporaryMark = ".tolvi-";
constexpr std::string_view temporaryEnd = ".tmp";
constexpr std::size_t randomLetters = 6;

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd) {
        close();
        fd_ = fd;
    }
    // False when closing reports an error (the last of a write may show only here).
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }

private:
    int fd_;
};

// What the system says of the error that the last call left in errno.
std::string systemError() {
    return std::generic_category().message(errno);
}

// What lies where a regular file should, in words.
std::string notRegular(mode_t mode) {
    return S_ISDIR(mode) ? "it is a folder" : "it is not a regular file";
}

bool isAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The process that made the temporary called `name` of the file called `file`; none when `name` is not
// that of such a temporary.
std::optional<pid_t> temporaryWriter(std::string_view name, std::string_view file) {
    if (!name.starts_with(file))
        return std::nullopt;
    name.remove_prefix(file.size());
    if (!name.starts_with(temporaryMark) || !name.ends_with(temporaryEnd))
        return std::nullopt;
    name = name.substr(temporaryMark.size(), name.size() - temporaryMark.size() - temporaryEnd.size());
    // "<process id>-XXXXXX"
    if (name.size() < randomLetters + 2 || name[name.size() - randomLetters - 1] != '-' ||
        !std::all_of(name.end() - randomLetters, name.end(), isAlphanumeric))
        return std::nullopt;
    const std::string_view id = name.substr(0, name.size() - randomLetters - 1);
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), pid);
    if (error != std::errc() || end != id.data() + id.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

// Whether a writer may still be at work on the temporary at `path` that process `writer` made: that
// process runs (the id may be another's by now: then the temporary waits for a later write), or
// whoever made it holds its lock (a writer whose process id is not ours to see). Anything but a regular
// file is not ours to remove either.
bool writerMayRun(const std::filesystem::path& path, pid_t writer) {
    if (::kill(writer, 0) == 0 || errno == EPERM)
        return true;
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return true;
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

// Removes the temporaries of `file` whose writers no longer run.
void removeTemporaries(const std::filesystem::path& file) {
    std::error_code error;
    const std::string name = file.filename().string();
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const auto writer = temporaryWriter(it->path().filename().string(), name);
        if (writer && !writerMayRun(it->path(), *writer))
            ::unlink(it->path().c_str());
    }
}

// Waits for this writer's turn at the lock; false when the lock is not a regular file or cannot be taken.
bool takeTurn(const Descriptor& lock, std::string& why) {
    struct stat info {};
    if (!lock.valid() || ::fstat(lock.get(), &info) != 0) {
        why = systemError();
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        why = "the lock file beside it is not a regular file";
        return false;
    }
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            why = systemError();
            return false;
        }
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A new file beside `file`, named as a temporary of this process and locked while it lives, removed
// again unless it was renamed into place.
class Temporary {
public:
    explicit Temporary(const std::filesystem::path& file)
        : fd_(-1)
        , lock_(-1) {
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
        const std::string prefix =
            file.string() + std::string(temporaryMark) + std::to_string(::getpid()) + "-";
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            std::string name = prefix;
            for (std::size_t i = 0; i < randomLetters; ++i)
                name += letters[pick(random)];
            name += temporaryEnd;
            // Readable as the system's umask allows, like any new file; never through a link.
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd < 0 && errno != EEXIST) {
                why_ = systemError();
                return;
            }
            fd_.reset(fd);
            if (fd >= 0)
                path_ = std::move(name);
        }
        if (!fd_.valid()) {
            why_ = systemError();
            return;
        }
        // Held through the rename by a descriptor of its own, so that the content's descriptor can be
        // closed first (where the last of a write may fail) without letting the lock go.
        lock_.reset(::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
        if (!lock_.valid() || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
            why_ = systemError();
            fd_.close();
        }
    }
    ~Temporary() {
        fd_.close();
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;

    // Writes `bytes` with the permissions of the file it replaces, and makes them durable.
    bool fill(std::string_view bytes, const std::filesystem::path& replaced, std::string& why) {
        if (!fd_.valid()) {
            why = why_;
            return false;
        }
        struct stat info {};
        const bool filled =
            (::stat(replaced.c_str(), &info) != 0 || ::fchmod(fd_.get(), info.st_mode & 07777) == 0) &&
            writeAll(fd_.get(), bytes) && ::fsync(fd_.get()) == 0 && fd_.close();
        if (!filled)
            why = systemError();
        return filled;
    }
    // Puts it in the place of `file`.
    bool renameOver(const std::filesystem::path& file, std::string& why) {
        if (::rename(path_.c_str(), file.c_str()) != 0) {
            why = systemError();
            return false;
        }
        path_.clear();
        return true;
    }

private:
    Descriptor fd_;
    Descriptor lock_;
    std::string path_;
    std::string why_; // why it could not be made
};

// Makes a rename in `folder` survive a power cut. Best effort: the file is whole either way.
void syncFolder(const std::filesystem::path& folder) {
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

} // namespace

PreferenceFile::PreferenceFile(std::filesystem::path path)
    : path_(std::move(path)) {}

std::filesystem::path PreferenceFile::lockPath() const {
    return path_.string() + ".lock";
}

std::filesystem::path PreferenceFile::instanceLockPath() const {
    return path_.string() + ".instance";
}

std::optional<std::string> PreferenceFile::read() const {
    files::RegularFile::Contents contents = files::RegularFile::read(path_, maxFileSize);
    if (contents.status != files::RegularFile::Status::read)
        return std::nullopt;
    return std::move(contents.bytes);
}

bool PreferenceFile::write(std::string_view bytes, std::string* why) const {
    std::string reason;
    if (replace(bytes, reason))
        return true;
    if (why)
        *why = reason;
    return false;
}

bool PreferenceFile::replace(std::string_view bytes, std::string& why) const {
    std::error_code error;
    if (path_.has_parent_path())
        std::filesystem::create_directories(path_.parent_path(), error);
    if (error) {
        why = error.message();
        return false;
    }
    const Descriptor lock(
        ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
    if (!takeTurn(lock, why))
        return false;
    const auto file = target(why);
    if (!file)
        return false;
    removeTemporaries(*file);
    Temporary temporary(*file);
    if (!temporary.fill(bytes, *file, why))
        return false;
    // Whatever took the file's place meanwhile is not written over.
    if (target(why) != file) {
        if (why.empty())
            why = "it was replaced while it was written";
        return false;
    }
    if (!temporary.renameOver(*file, why))
        return false;
    syncFolder(file->parent_path());
    return true;
}

void PreferenceFile::remove() const {
    std::string ignoredWhy;
    const auto file = target(ignoredWhy);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    std::filesystem::remove(lockPath(), ignored);
    std::filesystem::remove(instanceLockPath(), ignored);
    removeTemporaries(path_);
    if (file && *file != path_)
        removeTemporaries(*file);
    // Only when empty: other programs may keep their settings in the same folder.
    std::filesystem::remove(path_.parent_path(), ignored);
}

std::optional<std::filesystem::path> PreferenceFile::target(std::string& why) const {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return path_;
        why = systemError();
        return std::nullopt;
    }
    if (S_ISREG(info.st_mode))
        return path_;
    if (!S_ISLNK(info.st_mode)) {
        why = notRegular(info.st_mode);
        return std::nullopt;
    }
    // A link, perhaps to a link: where the chain ends, if it ends at a regular file.
    std::error_code error;
    std::filesystem::path named = std::filesystem::canonical(path_, error);
    if (error) {
        why = error.message();
        return std::nullopt;
    }
    if (::stat(named.c_str(), &info) != 0) {
        why = systemError();
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        why = notRegular(info.st_mode);
        return std::nullopt;
    }
    return named;
}

} // namespace router
