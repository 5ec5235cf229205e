/*
 * Copies the bytes begin_ to end_ of one descriptor into another at the same offsets. It first
 * uses copy_file_range and, from wherever that stops, continues with pread and pwrite through one
 * buffer. run() copies once, closes both duplicates whatever the outcome and turns the failing
 * call's errno into one sentence naming target_.
 */
#include "FileCopy.h"

#include "WavError.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace audiocore {

namespace {

// At most 1 MiB per call in either path, so a 3 MiB range takes three calls; this is also the size
// of the buffer in copyThroughMemory.
constexpr off_t kChunk = 1 << 20;

} // namespace

// F_DUPFD_CLOEXEC gives descriptors this object owns and closes. A failed duplicate leaves -1,
// which run() reports as EBADF.
FileCopy::FileCopy(int from, int to, off_t begin, off_t end, std::filesystem::path target)
    : from_(::fcntl(from, F_DUPFD_CLOEXEC, 0))
    , to_(::fcntl(to, F_DUPFD_CLOEXEC, 0))
    , begin_(begin)
    , end_(end)
    , target_(std::move(target)) {}

FileCopy::~FileCopy() {
    close();
}

// The moved-from copy is left with -1 on both sides, so its destructor closes nothing.
FileCopy::FileCopy(FileCopy&& other) noexcept
    : from_(std::exchange(other.from_, -1))
    , to_(std::exchange(other.to_, -1))
    , begin_(other.begin_)
    , end_(other.end_)
    , target_(std::move(other.target_)) {}

FileCopy& FileCopy::operator=(FileCopy&& other) noexcept {
    if (this != &other) {
        close();
        from_ = std::exchange(other.from_, -1);
        to_ = std::exchange(other.to_, -1);
        begin_ = other.begin_;
        end_ = other.end_;
        target_ = std::move(other.target_);
    }
    return *this;
}

void FileCopy::close() {
    for (int* fd : {&from_, &to_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
}

std::optional<std::string> FileCopy::run() {
    int error = 0;
    if (from_ < 0 || to_ < 0) {
        error = EBADF;
    } else {
        off_t at = begin_;
        // The memory path resumes from `at`, where the kernel path stopped, so no byte is copied
        // twice. The error is errno from whichever call failed last.
        if (!copyInKernel(at) && !copyThroughMemory(at)) {
            error = errno;
        }
    }
    // Both descriptors are released on every path, so a second run() fails with EBADF.
    close();
    if (error != 0) {
        return "Could not save what was recorded in " + WavError::path(target_) + ": " + std::strerror(error);
    }
    return std::nullopt;
}

// Within the kernel, without a trip through this process's memory; false, with `at` where it got to,
// when the file systems cannot do that (the copy then goes on through memory) or the copy failed.
bool FileCopy::copyInKernel(off_t& at) {
    while (at < end_) {
        // These are private offsets. The duplicates share their file offset with the caller's
        // descriptors, and positional copies leave that offset where it was.
        off_t in = at;
        off_t out = at;
        const ssize_t done =
            ::copy_file_range(from_, &in, to_, &out, static_cast<size_t>(std::min(end_ - at, kChunk)), 0);
        if (done < 0 && errno == EINTR) {
            continue;
        }
        // Zero bytes or an error ends this path, and the memory path then retries from `at`.
        if (done <= 0) {
            return false;
        }
        at += done;
    }
    return true;
}

bool FileCopy::copyThroughMemory(off_t& at) {
    std::vector<unsigned char> chunk(static_cast<size_t>(kChunk));
    while (at < end_) {
        const ssize_t got =
            ::pread(from_, chunk.data(), static_cast<size_t>(std::min(end_ - at, kChunk)), at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            if (got == 0) {
                errno = EIO; // the recorded data is shorter than counted
            }
            return false;
        }
        // A short write is continued from the first unwritten byte, at + put, until the whole
        // chunk is out.
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = ::pwrite(to_, chunk.data() + put, static_cast<size_t>(got - put), at + put);
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                return false;
            }
            put += wrote;
        }
        at += got;
    }
    return true;
}

} // namespace audiocore
