// Copying a range of bytes from one open file into another at the same offsets, then closing both: how
// a recording whose file was taken away is put back. The source is reached through its open
// descriptor, so a file that was deleted while it recorded can still be read. A copy owns duplicates
// of both descriptors and may run on any thread, while the writer goes on with its own.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace audiocore {

class FileCopy {
public:
    // Copies bytes begin ... end of `from` into `to`; duplicates both descriptors (which the caller
    // keeps). `target` names `to` in the error.
    FileCopy(int from, int to, off_t begin, off_t end, std::filesystem::path target);
    ~FileCopy();
    FileCopy(FileCopy&& other) noexcept;
    FileCopy& operator=(FileCopy&& other) noexcept;
    FileCopy(const FileCopy&) = delete;
    FileCopy& operator=(const FileCopy&) = delete;

    // Copies and closes both files. The error's sentence when the copy could not be completed.
    std::optional<std::string> run();

    const std::filesystem::path& target() const { return target_; }

private:
    bool copyInKernel(off_t& at);
    bool copyThroughMemory(off_t& at);
    void close();

    int from_ = -1;
    int to_ = -1;
    off_t begin_ = 0;
    off_t end_ = 0;
    std::filesystem::path target_;
};

} // namespace audiocore
