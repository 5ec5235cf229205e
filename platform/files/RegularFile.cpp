#include <files/RegularFile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

RegularFile::Contents failed(int error) {
    return {error == ENOENT ? RegularFile::Status::missing : RegularFile::Status::refused,
            {},
            std::strerror(error)};
}

// Why a file of this kind is not read; empty for a regular file that fits.
std::string refusal(const struct stat& info, std::uintmax_t maxBytes) {
    if (S_ISDIR(info.st_mode))
        return "it is a folder";
    if (!S_ISREG(info.st_mode))
        return "it is not a regular file";
    if (static_cast<std::uintmax_t>(info.st_size) > maxBytes)
        return "it is larger than " + std::to_string(maxBytes) + " bytes";
    return {};
}

class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

RegularFile::Contents RegularFile::read(const std::filesystem::path& path, std::uintmax_t maxBytes) {
    // The system reads a path only up to a NUL byte, which would name another file.
    if (path.native().find('\0') != std::string::npos)
        return failed(EINVAL);
    // Look before opening: opening some devices already does something.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return failed(errno);
    if (std::string why = refusal(info, maxBytes); !why.empty())
        return {Status::refused, {}, why};
    // Non-blocking, in case a FIFO took the file's place since: it is refused below, not waited for.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0)
        return failed(errno);
    if (::fstat(file.get(), &info) != 0)
        return failed(errno);
    if (std::string why = refusal(info, maxBytes); !why.empty())
        return {Status::refused, {}, why};

    // Read up to one byte past the limit, so that a file that grew meanwhile is refused too.
    Contents contents{Status::read, {}, {}};
    contents.bytes.resize(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t have = 0;
    while (true) {
        if (have == contents.bytes.size()) {
            if (have > maxBytes)
                return {Status::refused, {}, "it is larger than " + std::to_string(maxBytes) + " bytes"};
            contents.bytes.resize(std::min<std::uintmax_t>(have * 2, maxBytes + 1));
        }
        const ssize_t n = ::read(file.get(), contents.bytes.data() + have, contents.bytes.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed(errno);
        if (n == 0)
            break;
        have += static_cast<std::size_t>(n);
    }
    contents.bytes.resize(have);
    return contents;
}

} // namespace files
