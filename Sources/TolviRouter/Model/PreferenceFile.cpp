#include "PreferenceFile.h"

#include <files/RegularFile.h>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace router {

namespace {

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

bool isAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Waits for this writer's turn at the lock; false when the lock is not a regular file or cannot be taken.
bool takeTurn(const Descriptor& lock) {
    struct stat info {};
    if (!lock.valid() || ::fstat(lock.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A new file beside `file`, named "<file>.XXXXXX", removed again unless it was renamed into place.
class Temporary {
public:
    explicit Temporary(const std::filesystem::path& file)
        : fd_(-1) {
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;
        std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            std::string name = file.string() + ".";
            for (int i = 0; i < 6; ++i)
                name += letters[pick(random)];
            // Readable as the system's umask allows, like any new file; never through a link.
            const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
            fd_.reset(fd);
            if (fd >= 0)
                path_ = std::move(name);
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
    bool fill(std::string_view bytes, const std::filesystem::path& replaced) {
        if (!fd_.valid())
            return false;
        struct stat info {};
        if (::stat(replaced.c_str(), &info) == 0 && ::fchmod(fd_.get(), info.st_mode & 07777) != 0)
            return false;
        return writeAll(fd_.get(), bytes) && ::fsync(fd_.get()) == 0 && fd_.close();
    }
    // Puts it in the place of `file`.
    bool renameOver(const std::filesystem::path& file) {
        if (::rename(path_.c_str(), file.c_str()) != 0)
            return false;
        path_.clear();
        return true;
    }

private:
    Descriptor fd_;
    std::string path_;
};

// Makes a rename in `folder` survive a power cut. Best effort: the file is whole either way.
void syncFolder(const std::filesystem::path& folder) {
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.valid())
        ::fsync(fd.get());
}

// Removes the temporaries of `file` that writers left behind.
void removeTemporaries(const std::filesystem::path& file) {
    std::error_code error;
    const std::string name = file.filename().string();
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        if (PreferenceFile::isTemporaryName(it->path().filename().string(), name)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

} // namespace

PreferenceFile::PreferenceFile(std::filesystem::path path)
    : path_(std::move(path)) {}

std::filesystem::path PreferenceFile::lockPath() const {
    return path_.string() + ".lock";
}

std::optional<std::string> PreferenceFile::read() const {
    files::RegularFile::Contents contents = files::RegularFile::read(path_, maxFileSize);
    if (contents.status != files::RegularFile::Status::read)
        return std::nullopt;
    return std::move(contents.bytes);
}

bool PreferenceFile::write(std::string_view bytes) const {
    std::error_code error;
    if (path_.has_parent_path())
        std::filesystem::create_directories(path_.parent_path(), error);
    if (error)
        return false;
    const Descriptor lock(
        ::open(lockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644));
    if (!takeTurn(lock))
        return false;
    const auto file = target();
    if (!file)
        return false;
    // Only writers that died leave temporaries: whoever has the turn is the only one writing.
    removeTemporaries(*file);
    Temporary temporary(*file);
    if (!temporary.fill(bytes, *file))
        return false;
    // Whatever took the file's place meanwhile is not written over.
    if (target() != file || !temporary.renameOver(*file))
        return false;
    syncFolder(file->parent_path());
    return true;
}

void PreferenceFile::remove() const {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    std::filesystem::remove(lockPath(), ignored);
    removeTemporaries(path_);
    // Only when empty: other programs may keep their settings in the same folder.
    std::filesystem::remove(path_.parent_path(), ignored);
}

bool PreferenceFile::isTemporaryName(std::string_view name, std::string_view file) {
    if (name.size() != file.size() + 7 || name.substr(0, file.size()) != file || name[file.size()] != '.')
        return false;
    for (char c : name.substr(file.size() + 1)) {
        if (!isAlphanumeric(c))
            return false;
    }
    return true;
}

std::optional<std::filesystem::path> PreferenceFile::target() const {
    struct stat info {};
    if (::lstat(path_.c_str(), &info) != 0)
        return errno == ENOENT ? std::optional(path_) : std::nullopt;
    if (S_ISREG(info.st_mode))
        return path_;
    if (!S_ISLNK(info.st_mode))
        return std::nullopt;
    // A link, perhaps to a link: where the chain ends, if it ends at a regular file.
    std::error_code error;
    std::filesystem::path named = std::filesystem::canonical(path_, error);
    if (error || ::stat(named.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return named;
}

} // namespace router
