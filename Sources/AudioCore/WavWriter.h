// Streams one recording into a WAV file: writes the header once, appends sample blocks as they are
// mixed, rewrites the size fields in place at most once a second (so that the file stays readable if
// the program dies while recording) and completes the header on finish(). Not thread-safe: the engine
// calls it with its engine lock held.
#pragma once

#include "FileCopy.h"
#include "SampleFormat.h"
#include "WavError.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace audiocore {

class WavWriter {
public:
    // Creates the file exclusively (never overwriting or truncating an existing file) and writes the
    // header. Throws WavError.
    WavWriter(std::filesystem::path url, int64_t sampleRate, int channels, SampleFormat format);
    // Finishes a file that is still open and discards any error.
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Runs the copies that put a lost recording back. Without one (the default) the writer copies
    // within its own call.
    using CopyRunner = std::function<void(FileCopy)>;
    void setCopyRunner(CopyRunner runner) { copyRunner_ = std::move(runner); }
    // Where finish() keeps a lost recording that cannot be put back at its path, in this order, under
    // the file's own name made free as for a new recording. The system's temporary folder by default.
    void setRescueFolders(std::vector<std::filesystem::path> folders) { rescueFolders_ = std::move(folders); }

    // Appends frames × channels interleaved floats in -1 ... 1 (clipped for int24). Throws WavError;
    // after a failed write the file and the counters are as they were before the call.
    //
    // Once a second it also checks that the path still names the file being written: a file deleted
    // or moved (or whose folder was) fails the append. The next append makes a new file at the path
    // (and missing folders) and goes on there at once, while what was recorded is copied into it from
    // the open lost file by the copy runner.
    void append(const float* samples, int frames);

    // Pads odd data, completes the header and closes the file. A file that no longer lies at its path
    // is put back there, or, when the path cannot take it, kept in the first rescue folder that can:
    // url() then names where it went and keptElsewhere() says why. Throws WavError after closing when
    // the header could not be completed or the recording could be kept nowhere; a second call does
    // nothing.
    void finish();
    // After finish(): why the recording is not at the path it was started at (the error of putting it
    // back there); none when it is.
    const std::optional<std::string>& keptElsewhere() const { return keptElsewhere_; }

    // The system's temporary folder: $TMPDIR when it names a folder, else /tmp.
    static std::filesystem::path temporaryFolder();

    const std::filesystem::path& url() const { return url_; }
    int64_t sampleRate() const { return sampleRate_; }
    int channels() const { return channels_; }
    SampleFormat format() const { return format_; }
    int64_t frames() const { return frames_; }
    int64_t dataBytes() const { return dataBytes_; }
    int headerSize() const { return headerSize_; }

    // The header's size fields for the given amounts, clamped to what 32 bits can hold.
    struct SizeFields {
        uint32_t riffSize;
        uint32_t dataSize;
        uint32_t factCount;
    };
    static SizeFields sizeFields(int64_t dataBytes, int64_t frames, int headerSize);

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::vector<unsigned char> buildHeader();
    void convert(const float* samples, int64_t count);
    void rememberIdentity();
    bool inPlace() const;
    void putBack();
    void rescue();
    int createForCopy(const std::filesystem::path& path, std::string& error) const;
    bool writeHeaderTo(int fd);
    std::optional<WavError> completeInPlace();
    void rollBackToCountedEnd();
    bool seekToCountedEnd();
    void patchHeader();
    bool writeSizeFields();
    std::string fileName() const;

    std::filesystem::path url_;
    int64_t sampleRate_;
    int channels_;
    SampleFormat format_;
    int64_t frames_ = 0;
    int64_t dataBytes_ = 0;
    std::unique_ptr<std::FILE, FileCloser> file_;
    int headerSize_ = 0;
    int riffSizeOffset_ = 4;
    int dataSizeOffset_ = 0;
    std::optional<int> factOffset_;
    std::vector<unsigned char> scratch_;
    uint64_t lastPatch_ = 0; // uptime clock in nanoseconds
    // Set when a failed write may have left the stream position past the counted data and moving it
    // back failed too; the next write moves it back first.
    bool misplaced_ = false;
    // The file the stream writes, to tell whether the path still names it.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    // Set when the path was found not to name the file: the next append or finish puts it back first.
    bool lost_ = false;
    CopyRunner copyRunner_;
    std::vector<std::filesystem::path> rescueFolders_ = {temporaryFolder()};
    std::optional<std::string> keptElsewhere_;
};

} // namespace audiocore
