#include "WavWriter.h"

#include "RecordingEngine.h"
#include "Uptime.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace audiocore {

namespace {

constexpr uint64_t kPatchIntervalNanos = 1'000'000'000;
constexpr int kFormatPCM = 1;
constexpr int kFormatFloat = 3;
constexpr int kFormatExtensible = 0xFFFE;

// The header is at most 80 bytes; it is assembled in place, little-endian, field by field.
struct HeaderBytes {
    std::array<unsigned char, 80> bytes{};
    size_t size = 0;

    void u16(uint32_t value) {
        bytes[size++] = static_cast<unsigned char>(value);
        bytes[size++] = static_cast<unsigned char>(value >> 8);
    }
    void u32(uint32_t value) {
        u16(value & 0xFFFF);
        u16(value >> 16);
    }
    void tag(const char (&text)[5]) {
        for (int k = 0; k < 4; ++k) {
            bytes[size++] = static_cast<unsigned char>(text[k]);
        }
    }
    void raw(std::initializer_list<unsigned char> values) {
        for (unsigned char value : values) {
            bytes[size++] = value;
        }
    }
};

uint32_t clampToU32(int64_t value) {
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, UINT32_MAX));
}

// One sample as signed 24-bit PCM: scaled, rounded half away from zero, clipped; 0 for NaN and infinity.
// Clipping to the 24-bit range before rounding gives the same result as clipping after it, and keeps
// every step in range; the double sum is exact for these magnitudes, so truncating it rounds halves
// away from zero without a library call.
inline int32_t toInt24(float x) {
    if (!std::isfinite(x)) {
        return 0;
    }
    const double d = std::clamp(x * 8388608.0f, -8388608.0f, 8388607.0f);
    return static_cast<int32_t>(d + (d < 0 ? -0.5 : 0.5));
}

#if defined(__SSE2__)
// Four samples at once, the same steps as toInt24.
inline __m128i toInt24x4(const float* samples) {
    const __m128 x = _mm_loadu_ps(samples);
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    const __m128i notFinite = _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(x), exponent), exponent);
    const __m128 finite = _mm_andnot_ps(_mm_castsi128_ps(notFinite), x);
    const __m128 scaled =
        _mm_min_ps(_mm_max_ps(_mm_mul_ps(finite, _mm_set1_ps(8388608.0f)), _mm_set1_ps(-8388608.0f)),
                   _mm_set1_ps(8388607.0f));
    const __m128d signBit = _mm_set1_pd(-0.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d low = _mm_cvtps_pd(scaled);
    const __m128d high = _mm_cvtps_pd(_mm_movehl_ps(scaled, scaled));
    const __m128i lowInts = _mm_cvttpd_epi32(_mm_add_pd(low, _mm_or_pd(_mm_and_pd(low, signBit), half)));
    const __m128i highInts = _mm_cvttpd_epi32(_mm_add_pd(high, _mm_or_pd(_mm_and_pd(high, signBit), half)));
    return _mm_unpacklo_epi64(lowInts, highInts);
}
#endif

} // namespace

WavWriter::WavWriter(std::filesystem::path url, int64_t sampleRate, int channels, SampleFormat format)
    : url_(std::move(url))
    , sampleRate_(sampleRate)
    , channels_(channels)
    , format_(format)
    , lastPatch_(uptimeNanos()) {
    if (channels < 1 || sampleRate < 1) {
        throw WavError("Invalid audio format");
    }
    // Values that the header's fields cannot hold would make a file that no program reads correctly.
    const int64_t blockAlign = static_cast<int64_t>(channels) * bitsPerSample(format) / 8;
    if (channels > 65535 || blockAlign > 65535 || sampleRate * blockAlign > UINT32_MAX) {
        throw WavError("Invalid audio format");
    }
    // The system would read the path only up to a NUL byte and create another file.
    const bool holdsNul = url_.native().find('\0') != std::string::npos;
    // Readable as well: should the file be deleted while it records, its data is copied out of it.
    const int fd = holdsNul ? -1 : ::open(url_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw WavError("Could not create " + fileName() + ": " + std::strerror(holdsNul ? EINVAL : errno));
    }
    file_.reset(::fdopen(fd, "w"));
    if (!file_) {
        ::close(fd);
        throw WavError("Could not open " + fileName());
    }
    // Unbuffered: each append reaches the file, or fails, within its own call, so the counters always
    // describe exactly the bytes on disk.
    std::setvbuf(file_.get(), nullptr, _IONBF, 0);
    rememberIdentity();
    const std::vector<unsigned char> header = buildHeader();
    if (std::fwrite(header.data(), 1, header.size(), file_.get()) != header.size()) {
        throw WavError("Could not write to " + fileName());
    }
    std::fflush(file_.get());
}

WavWriter::~WavWriter() {
    try {
        finish();
    } catch (const WavError&) {
        // A writer dropped while open has no one left to tell; finish() already closed the file.
    }
}

std::string WavWriter::fileName() const {
    return WavError::name(url_);
}

std::vector<unsigned char> WavWriter::buildHeader() {
    const bool isFloat = format_ == SampleFormat::float32;
    const bool extensible = channels_ > 2;
    const uint32_t bits = static_cast<uint32_t>(bitsPerSample(format_));
    const uint32_t blockAlign = static_cast<uint32_t>(channels_) * bits / 8;
    const uint32_t sampleTag = isFloat ? kFormatFloat : kFormatPCM;

    HeaderBytes h;
    h.tag("RIFF");
    h.u32(0);
    h.tag("WAVE");
    h.tag("fmt ");
    h.u32(extensible ? 40 : (isFloat ? 18 : 16));
    h.u16(extensible ? kFormatExtensible : sampleTag);
    h.u16(static_cast<uint32_t>(channels_));
    h.u32(static_cast<uint32_t>(sampleRate_));
    h.u32(static_cast<uint32_t>(sampleRate_) * blockAlign);
    h.u16(blockAlign);
    h.u16(bits);
    if (extensible) {
        h.u16(22);
        h.u16(bits);
        h.u32(channels_ <= 18 ? (1u << channels_) - 1 : 0);
        // The extensible format's sub-format: the sample tag, then the standard fixed GUID tail.
        h.u16(sampleTag);
        h.raw({0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71});
    } else if (isFloat) {
        h.u16(0);
    }
    if (isFloat) {
        h.tag("fact");
        h.u32(4);
        factOffset_ = static_cast<int>(h.size);
        h.u32(0);
    }
    h.tag("data");
    dataSizeOffset_ = static_cast<int>(h.size);
    h.u32(0);
    headerSize_ = static_cast<int>(h.size);
    return std::vector<unsigned char>(h.bytes.begin(), h.bytes.begin() + static_cast<std::ptrdiff_t>(h.size));
}

void WavWriter::convert(const float* samples, int64_t count) {
    unsigned char* out = scratch_.data();
    if (format_ == SampleFormat::float32) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, samples, static_cast<size_t>(count) * 4);
        } else {
            for (int64_t k = 0; k < count; ++k) {
                const uint32_t bits = std::bit_cast<uint32_t>(samples[k]);
                for (int b = 0; b < 4; ++b) {
                    out[k * 4 + b] = static_cast<unsigned char>(bits >> (8 * b));
                }
            }
        }
        return;
    }
    int64_t k = 0;
#if defined(__SSE2__)
    if constexpr (std::endian::native == std::endian::little) {
        // Four-byte stores, each overlapping the next sample's first byte, which that sample then
        // overwrites; the last samples are stored byte by byte so nothing lands past the block.
        for (; k + 5 <= count; k += 4) {
            alignas(16) int32_t v[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(v), toInt24x4(samples + k));
            for (int j = 0; j < 4; ++j) {
                std::memcpy(out + (k + j) * 3, &v[j], 4);
            }
        }
    }
#endif
    for (; k < count; ++k) {
        const auto v = static_cast<uint32_t>(toInt24(samples[k]));
        out[k * 3] = static_cast<unsigned char>(v);
        out[k * 3 + 1] = static_cast<unsigned char>(v >> 8);
        out[k * 3 + 2] = static_cast<unsigned char>(v >> 16);
    }
}

void WavWriter::append(const float* samples, int frames) {
    if (!file_) {
        throw WavError("The file is already closed");
    }
    if (frames <= 0) {
        return;
    }
    const int64_t blockAlign = static_cast<int64_t>(channels_) * bitsPerSample(format_) / 8;
    const int64_t n = frames * blockAlign;
    if (scratch_.size() < static_cast<size_t>(n)) {
        scratch_.assign(static_cast<size_t>(n), 0);
    }
    convert(samples, static_cast<int64_t>(frames) * channels_);
    const bool patchDue = uptimeNanos() - lastPatch_ >= kPatchIntervalNanos;
    if (lost_) {
        putBack();
    } else if (patchDue && !inPlace()) {
        // Checked before the block is written, so that a failed append counts nothing.
        lost_ = true;
        throw WavError("Could not write to " + fileName() + ": the file was moved or deleted");
    }
    if (misplaced_ && !seekToCountedEnd()) {
        throw WavError("Could not write to " + fileName() + ": " + std::strerror(errno));
    }
    if (std::fwrite(scratch_.data(), 1, static_cast<size_t>(n), file_.get()) != static_cast<size_t>(n)) {
        const int error = errno;
        rollBackToCountedEnd();
        throw WavError("Could not write to " + fileName() + ": " + std::strerror(error));
    }
    dataBytes_ += n;
    frames_ += frames;
    if (patchDue) {
        patchHeader();
    }
}

void WavWriter::rememberIdentity() {
    struct stat written {};
    if (::fstat(fileno(file_.get()), &written) == 0) {
        device_ = written.st_dev;
        inode_ = written.st_ino;
    }
}

// Whether the path still names the file being written. Deleting the file or its folder, moving either,
// or putting something else in their place leaves the writer with a file that nobody will find, and
// that a deleted one vanishes with when it is closed.
bool WavWriter::inPlace() const {
    struct stat atPath {};
    return ::stat(url_.c_str(), &atPath) == 0 && atPath.st_dev == device_ && atPath.st_ino == inode_;
}

// Makes a new file at the path (and its folders) with the header, and goes on writing there at once,
// leaving room for what was recorded: that is copied in from the lost file, which its open descriptor
// still reaches even when it was deleted, by the copy runner. An existing file is never replaced, so
// anything now at the path stays untouched.
void WavWriter::putBack() {
    try {
        // Up-to-date sizes in the lost file: it may only have been moved and stay in use.
        patchHeader();
    } catch (const WavError&) {
        // Its sizes are a second's worth behind; the new file gets its own.
    }
    std::string error;
    const int fd = createForCopy(url_, error);
    if (fd < 0) {
        throw WavError(error);
    }
    std::unique_ptr<std::FILE, FileCloser> made;
    if (writeHeaderTo(fd)) {
        made.reset(::fdopen(fd, "w"));
    }
    if (!made || fseeko(made.get(), headerSize_ + dataBytes_, SEEK_SET) != 0) {
        const int reason = errno;
        if (!made) {
            ::close(fd);
        }
        ::unlink(url_.c_str()); // only the file made here, never the lost one
        throw WavError("Could not write to " + fileName() + ": " + std::strerror(reason));
    }
    std::setvbuf(made.get(), nullptr, _IONBF, 0);
    FileCopy copy(fileno(file_.get()), fd, headerSize_, headerSize_ + dataBytes_, url_);
    if (!copyRunner_) {
        if (const auto failed = copy.run()) {
            made.reset();
            ::unlink(url_.c_str());
            throw WavError(*failed);
        }
    }
    file_ = std::move(made); // the copy keeps the lost file open for as long as it needs it
    rememberIdentity();
    lost_ = false;
    misplaced_ = false;
    if (copyRunner_) {
        copyRunner_(std::move(copy));
    }
}

// Finishes a recording whose file is lost: a new, complete file at the path, or, when the path cannot
// take one (its folder replaced by a file, a parent that cannot be written), in the first rescue folder
// that can. The lost file is closed here; the copy keeps it open until what was recorded is out of it.
void WavWriter::rescue() {
    (void)completeInPlace(); // should the file only have been moved, it is whole where it went
    std::string error;
    std::filesystem::path place = url_;
    int fd = createForCopy(place, error);
    if (fd < 0) {
        const std::string reason = error;
        for (const auto& folder : rescueFolders_) {
            place = RecordingEngine::uniqueURL(folder, url_.stem().string());
            fd = createForCopy(place, error);
            if (fd >= 0) {
                break;
            }
        }
        if (fd < 0) {
            file_.reset();
            throw WavError(reason + ". What was recorded could not be kept anywhere else either: " + error);
        }
        keptElsewhere_ = reason;
    }
    // The file has its whole length (the pad byte included) at once; the copy fills in the data.
    if (!writeHeaderTo(fd) || ::ftruncate(fd, headerSize_ + dataBytes_ + dataBytes_ % 2) != 0) {
        const int reason = errno;
        ::close(fd);
        ::unlink(place.c_str());
        file_.reset();
        throw WavError("Could not write to " + WavError::path(place) + ": " + std::strerror(reason));
    }
    FileCopy copy(fileno(file_.get()), fd, headerSize_, headerSize_ + dataBytes_, place);
    ::close(fd);
    file_.reset();
    url_ = place;
    if (copyRunner_) {
        copyRunner_(std::move(copy));
    } else if (const auto failed = copy.run()) {
        throw WavError(*failed);
    }
}

std::filesystem::path WavWriter::temporaryFolder() {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : folder;
}

// A new file for a copy, made exclusively, with the folders it needs; -1 and the error's sentence, which
// names the whole path (the trouble is usually a folder), when it cannot be made.
int WavWriter::createForCopy(const std::filesystem::path& path, std::string& error) const {
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    const int fd = made ? -1 : ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "Could not create " + WavError::path(path) + ": " +
                (made ? made.message() : std::string(std::strerror(errno)));
    }
    return fd;
}

// The header with the sizes of what was recorded so far, at the start of `fd`.
bool WavWriter::writeHeaderTo(int fd) {
    std::vector<unsigned char> header = buildHeader();
    const SizeFields fields = sizeFields(dataBytes_, frames_, headerSize_);
    const auto put = [&](int offset, uint32_t value) {
        for (int b = 0; b < 4; ++b) {
            header[static_cast<size_t>(offset + b)] = static_cast<unsigned char>(value >> (8 * b));
        }
    };
    put(riffSizeOffset_, fields.riffSize);
    put(dataSizeOffset_, fields.dataSize);
    if (factOffset_) {
        put(*factOffset_, fields.factCount);
    }
    return ::pwrite(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size());
}

bool WavWriter::seekToCountedEnd() {
    std::clearerr(file_.get());
    misplaced_ = fseeko(file_.get(), headerSize_ + dataBytes_, SEEK_SET) != 0;
    return !misplaced_;
}

// A short write may have put part of the block on disk. Cutting the file back to the counted data keeps
// it a valid WAV file now and lets the next append continue exactly where the counted data ends.
void WavWriter::rollBackToCountedEnd() {
    if (seekToCountedEnd()) {
        // Shrinking needs no free space; if it fails anyway the next append overwrites the stray bytes.
        [[maybe_unused]] const int truncated = ::ftruncate(fileno(file_.get()), headerSize_ + dataBytes_);
    }
}

WavWriter::SizeFields WavWriter::sizeFields(int64_t dataBytes, int64_t frames, int headerSize) {
    return {clampToU32(dataBytes + dataBytes % 2 + headerSize - 8), clampToU32(dataBytes),
            clampToU32(frames)};
}

bool WavWriter::writeSizeFields() {
    const SizeFields fields = sizeFields(dataBytes_, frames_, headerSize_);
    const auto writeAt = [this](int offset, uint32_t value) {
        HeaderBytes field;
        field.u32(value);
        return fseeko(file_.get(), offset, SEEK_SET) == 0 &&
               std::fwrite(field.bytes.data(), 1, 4, file_.get()) == 4;
    };
    return writeAt(riffSizeOffset_, fields.riffSize) && writeAt(dataSizeOffset_, fields.dataSize) &&
           (!factOffset_ || writeAt(*factOffset_, fields.factCount));
}

void WavWriter::patchHeader() {
    std::FILE* file = file_.get();
    const off_t position = ftello(file);
    bool written = position >= 0 && writeSizeFields();
    if (position < 0 || fseeko(file, position, SEEK_SET) != 0) {
        misplaced_ = true; // the next write finds the end of the counted data by itself
        written = false;
    }
    std::fflush(file);
    lastPatch_ = uptimeNanos();
    if (!written) {
        throw WavError("Could not update " + fileName());
    }
}

void WavWriter::finish() {
    if (!file_) {
        return;
    }
    if (lost_ || !inPlace()) {
        rescue();
        return;
    }
    std::optional<WavError> failure = completeInPlace();
    file_.reset();
    if (failure) {
        throw *failure;
    }
}

// The pad byte after odd data and the header's sizes, in the open file.
std::optional<WavError> WavWriter::completeInPlace() {
    std::optional<WavError> failure;
    if (dataBytes_ % 2 != 0) {
        const unsigned char pad = 0;
        if ((misplaced_ && !seekToCountedEnd()) || std::fwrite(&pad, 1, 1, file_.get()) != 1) {
            failure = WavError("Could not write to " + fileName() + ": " + std::strerror(errno));
        }
    }
    try {
        patchHeader();
    } catch (const WavError& error) {
        if (!failure) {
            failure = error;
        }
    }
    return failure;
}

} // namespace audiocore
