/*
 * Checks WavWriter against the WAV layout byte by byte: the header fields for each sample format
 * and channel count, the float to 24-bit conversion rule, the size fields rewritten while
 * recording, and the text of each error. The WavFile fixture gives each test a fresh temporary
 * folder and installs fakeClock as the uptime clock, so a test decides when a second has passed by
 * calling advanceSeconds before an append. FullDisk lowers the file-size limit so that writes fail
 * partway. Finished files are also read by soxi and Python's wave module, run as shell commands
 * through run.
 */
#include "WavWriter.h"

#include <CoreAudio/HostTime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

namespace audiocore {
namespace {

namespace fs = std::filesystem;

// The fake uptime in nanoseconds, as advanceSeconds counts them (seconds times 1e9). Only SetUp,
// which resets it before each test, and advanceSeconds change it.
std::atomic<UInt64> fakeNow{0};
UInt64 fakeClock() {
    return fakeNow.load();
}

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty vector.
std::vector<unsigned char> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Decodes a little-endian 32-bit field, so bytes 10 00 00 00 give 16. The top byte is widened to
// uint32_t before its shift, because an int shifted left by 24 overflows for bytes of 0x80 and
// above.
uint32_t u32At(const std::vector<unsigned char>& bytes, size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Little-endian 16-bit field, the width the header uses for channel count, block align and bits
// per sample.
uint16_t u16At(const std::vector<unsigned char>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

// Runs a shell command and returns what it printed, without the trailing newline.
std::string run(const std::string& command) {
    std::string output;
    // If the command cannot be started the result stays empty, and the comparison with the
    // expected value then fails.
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe)) {
            output += chunk;
        }
        pclose(pipe);
    }
    // Strips every trailing CR and LF, so soxi's output of 2400 and a newline compares equal to
    // "2400".
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.pop_back();
    }
    return output;
}

// A fresh folder for each test and a fake uptime clock that only the test moves.
class WavFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX of this writable array in place, so pattern itself becomes
        // the folder name. An ASSERT failure here stops the test before its body runs.
        char pattern[] = "/tmp/tolvi-wav-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        fakeNow = 1'000'000'000;
        // From here on the writer's timing reads fakeNow. TearDown installs nullptr again before
        // it deletes the folder.
        coreaudio::installUptimeClock(&fakeClock);
    }
    void TearDown() override {
        coreaudio::installUptimeClock(nullptr);
        fs::remove_all(folder);
    }
    // Adds s seconds in nanoseconds, truncated. For example, advanceSeconds(0.999) adds
    // 999'000'000, and a further 0.001 brings the total to exactly one second.
    static void advanceSeconds(double s) { fakeNow += static_cast<UInt64>(s * 1e9); }
    // Interleaved test signal sin(0.01·k) over each sample index k. Every value lies within [-1,
    // 1], so nothing clips, and neighbouring samples differ, so frames written in the wrong place
    // show up.
    static std::vector<float> ramp(int frames, int channels) {
        std::vector<float> samples(static_cast<size_t>(frames) * channels);
        for (size_t k = 0; k < samples.size(); ++k) {
            samples[k] = static_cast<float>(std::sin(0.01 * static_cast<double>(k)));
        }
        return samples;
    }

    fs::path folder;
};

// The header of every variant, checked byte by byte, then read back by independent programs.
struct LayoutCase {
    SampleFormat format;
    int channels;
    int frames;
    // Total bytes before the samples. dataSizeAt is the offset of the data chunk's 32-bit size,
    // with the "data" tag in the four bytes before it.
    int headerSize;
    uint32_t fmtSize;
    uint16_t formatTag;
    int dataSizeAt;
    // Offset of the fact chunk's frame count. The test expects the chunk length 4 just before it
    // and the "fact" tag eight bytes before it.
    int factAt; // 0 = none
};

// Names each parameter in gtest's output as the raw format value and the channel count, instead of
// a byte dump of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << rawValue(c.format) << " x" << c.channels;
}

class WavLayout : public WavFile, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(WavLayout, WritesTheHeaderOfItsVariantAndIsReadableElsewhere) {
    const LayoutCase lc = GetParam();
    const fs::path path = folder / "take.wav";
    {
        // The writer lives only in this block, so it is finished and destroyed before readFile
        // sees the file.
        WavWriter writer(path, 48000, lc.channels, lc.format);
        const std::vector<float> samples = ramp(lc.frames, lc.channels);
        // Appended in uneven blocks, as the mixer does.
        int done = 0;
        // Block lengths run 1, 4, 13, 40, 121, 364, 93, 280, 841, 524 and so on (times 3, mod
        // 1000, plus 1). Each is cut to the frames left, so many lengths meet and the last block
        // is partial.
        for (int block = 1; done < lc.frames; block = block * 3 % 1000 + 1) {
            const int n = std::min(block, lc.frames - done);
            writer.append(samples.data() + static_cast<size_t>(done) * lc.channels, n);
            done += n;
        }
        // finish is called explicitly so that frames() is checked on a finished writer. The
        // destructor still runs after it.
        writer.finish();
        EXPECT_EQ(writer.frames(), lc.frames);
    }
    const std::vector<unsigned char> bytes = readFile(path);
    const int bits = bitsPerSample(lc.format);
    // Bytes per frame. Two int24 channels give 2·24/8 = 6, so 48000 frames hold 288000 data bytes
    // and need no pad. One channel of 777 frames gives 2331 bytes, which is odd, so one pad byte
    // follows.
    const uint32_t blockAlign = static_cast<uint32_t>(lc.channels * bits / 8);
    const uint32_t dataSize = blockAlign * static_cast<uint32_t>(lc.frames);
    const uint32_t pad = dataSize % 2;
    ASSERT_EQ(bytes.size(), lc.headerSize + dataSize + pad);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    // The RIFF size counts everything after its own 8 bytes, pad byte included.
    EXPECT_EQ(u32At(bytes, 4), lc.headerSize + dataSize + pad - 8);
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32At(bytes, 16), lc.fmtSize);
    EXPECT_EQ(u16At(bytes, 20), lc.formatTag);
    EXPECT_EQ(u16At(bytes, 22), lc.channels);
    EXPECT_EQ(u32At(bytes, 24), 48000u);
    EXPECT_EQ(u32At(bytes, 28), 48000u * blockAlign);
    EXPECT_EQ(u16At(bytes, 32), blockAlign);
    EXPECT_EQ(u16At(bytes, 34), bits);
    EXPECT_EQ(std::string(bytes.begin() + lc.dataSizeAt - 4, bytes.begin() + lc.dataSizeAt), "data");
    // The data chunk size counts only the samples, never the pad byte.
    EXPECT_EQ(u32At(bytes, lc.dataSizeAt), dataSize);
    if (lc.factAt != 0) {
        EXPECT_EQ(std::string(bytes.begin() + lc.factAt - 8, bytes.begin() + lc.factAt - 4), "fact");
        EXPECT_EQ(u32At(bytes, lc.factAt - 4), 4u);
        EXPECT_EQ(u32At(bytes, lc.factAt), static_cast<uint32_t>(lc.frames));
    }
    // Above two channels the extended fmt block follows the 16 basic bytes. It holds a channel
    // mask with one bit per channel (3 channels give 7, 6 give 63), then a sub-format whose first
    // two bytes repeat the tag 1 or 3 and whose remaining 14 bytes are fixed.
    if (lc.channels > 2) {
        EXPECT_EQ(u16At(bytes, 36), 22);
        EXPECT_EQ(u16At(bytes, 38), bits);
        EXPECT_EQ(u32At(bytes, 40), (1u << lc.channels) - 1);
        EXPECT_EQ(u16At(bytes, 44), lc.format == SampleFormat::int24 ? 1 : 3);
        const std::vector<unsigned char> tail = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 46, bytes.begin() + 60), tail);
    }
    if (pad) {
        EXPECT_EQ(bytes.back(), 0);
    }
    // sox reads every variant; it reports the sample count per channel.
    EXPECT_EQ(run("soxi -s '" + path.string() + "' 2>/dev/null"), std::to_string(lc.frames));
    EXPECT_EQ(run("soxi -c '" + path.string() + "' 2>/dev/null"), std::to_string(lc.channels));
    EXPECT_EQ(run("soxi -b '" + path.string() + "' 2>/dev/null"), std::to_string(bits));
    if (lc.format == SampleFormat::int24 && lc.channels <= 2) {
        // Python's reader takes integer PCM only; a second, unrelated parser of the same file.
        EXPECT_EQ(run("python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
                      "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\" '" +
                      path.string() + "' 2>/dev/null"),
                  std::to_string(lc.channels) + " 3 48000 " + std::to_string(lc.frames));
    }
}

// Header sizes follow from the chunks: a 12-byte RIFF preamble, an 8-byte fmt chunk header plus
// fmtSize, a 12-byte fact chunk for float32, and an 8-byte data chunk header. That gives 12+8+16+8
// = 44, 12+8+18+12+8 = 58, 12+8+40+8 = 68 and 12+8+40+12+8 = 80. The data size sits at headerSize
// − 4, and the fact count at 12+8+fmtSize+8, which is 46 or 68.
INSTANTIATE_TEST_SUITE_P(Variants, WavLayout,
                         ::testing::Values(LayoutCase{SampleFormat::int24, 2, 48000, 44, 16, 1, 40, 0},
                                           LayoutCase{SampleFormat::int24, 1, 777, 44, 16, 1, 40, 0},
                                           LayoutCase{SampleFormat::float32, 2, 100, 58, 18, 3, 54, 46},
                                           LayoutCase{SampleFormat::int24, 3, 1001, 68, 40, 0xFFFE, 64, 0},
                                           LayoutCase{SampleFormat::float32, 6, 500, 80, 40, 0xFFFE, 76,
                                                      68}));

// The rule traced: scale by 2^23 = 8388608, round halves away from zero, clamp to
// −8388608…8388607, and write NaN and both infinities as 0. So 1.0 gives 8388608, clamped to 7F FF
// FF. 1.5/2^23 gives 1.5, rounded to 2 (02 00 00). −1.5/2^23 gives −2, stored in two's complement
// as FE FF FF. A value just below half a step rounds to 0.
TEST_F(WavFile, ConvertsToInt24RoundingHalvesAwayFromZeroAndClipping) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, std::vector<unsigned char>>> cases = {
        {0.0f, {0x00, 0x00, 0x00}},
        {1.0f, {0xFF, 0xFF, 0x7F}},
        {-1.0f, {0x00, 0x00, 0x80}},
        {0.5f, {0x00, 0x00, 0x40}},
        {-0.5f, {0x00, 0x00, 0xC0}},
        {2.0f, {0xFF, 0xFF, 0x7F}},
        {-2.0f, {0x00, 0x00, 0x80}},
        {1.5f / 8388608, {0x02, 0x00, 0x00}},
        {-1.5f / 8388608, {0xFE, 0xFF, 0xFF}},
        {0.49999997f / 8388608, {0x00, 0x00, 0x00}},
        {std::nanf(""), {0x00, 0x00, 0x00}},
        {inf, {0x00, 0x00, 0x00}},
        {-inf, {0x00, 0x00, 0x00}},
        {1e30f, {0xFF, 0xFF, 0x7F}},
    };
    std::vector<float> samples;
    for (const auto& c : cases) {
        samples.push_back(c.first);
    }
    const fs::path path = folder / "convert.wav";
    {
        WavWriter writer(path, 48000, 1, SampleFormat::int24);
        // All 14 samples go in one append. The writer is destroyed at the end of the block without
        // a finish call, and the samples still start at offset 44.
        writer.append(samples.data(), static_cast<int>(samples.size()));
    }
    const std::vector<unsigned char> bytes = readFile(path);
    for (size_t k = 0; k < cases.size(); ++k) {
        // Sample k occupies bytes 44+3k to 46+3k, little-endian.
        EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 44 + 3 * k, bytes.begin() + 47 + 3 * k),
                  cases[k].second)
            << "sample " << cases[k].first;
    }
}

// Many samples, in blocks of every length, against the conversion rule written plainly.
TEST_F(WavFile, ConvertsEverySampleOfEveryBlockLengthByTheSameRule) {
    // The fixed seed gives the same samples on every run, and values up to ±1.2 exercise clipping
    // as well.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.2f, 1.2f);
    std::vector<float> samples(4000);
    for (float& x : samples) {
        x = value(random);
    }
    // Every 97th sample is set to an exact half step, (k − 2000 + 0.5)/2^23. Because k runs from 0
    // to 3999, both negative and positive halves are covered.
    for (size_t k = 0; k < samples.size(); k += 97) {
        samples[k] =
            static_cast<float>(static_cast<int>(k) - 2000) / 8388608.0f + 0.5f / 8388608.0f; // halves
    }
    // The expected conversion written directly: std::round rounds halves away from zero, and
    // non-finite input maps to 0.
    const auto rule = [](float x) -> int32_t {
        if (!std::isfinite(x)) {
            return 0;
        }
        return static_cast<int32_t>(std::clamp(std::round(x * 8388608.0f), -8388608.0f, 8388607.0f));
    };
    const fs::path path = folder / "rule.wav";
    {
        WavWriter writer(path, 48000, 1, SampleFormat::int24);
        size_t done = 0;
        // Lengths 1, 2, 3 and on, while the next still fits. That gives 1+…+88 = 3916 samples,
        // since adding 89 would pass 4000. The resize then drops the 84 samples never appended.
        for (int length = 1; done + static_cast<size_t>(length) <= samples.size(); ++length) {
            writer.append(samples.data() + done, length);
            done += static_cast<size_t>(length);
        }
        samples.resize(done);
    }
    const std::vector<unsigned char> bytes = readFile(path);
    // Mono int24 is 3 bytes per sample, an odd total exactly when the count is odd. 3916 is even,
    // so there is no pad byte here.
    ASSERT_EQ(bytes.size(), 44 + 3 * samples.size() + samples.size() % 2);
    for (size_t k = 0; k < samples.size(); ++k) {
        // Places the three bytes in bits 8 to 31 and shifts the signed value right by 8, which
        // sign-extends from bit 23. For example, FE FF FF becomes 0xFFFFFE00 and then −2.
        const int32_t got = static_cast<int32_t>(static_cast<uint32_t>(bytes[44 + 3 * k]) << 8 |
                                                 static_cast<uint32_t>(bytes[45 + 3 * k]) << 16 |
                                                 static_cast<uint32_t>(bytes[46 + 3 * k]) << 24) >>
                            8;
        ASSERT_EQ(got, rule(samples[k])) << "sample " << k << " = " << samples[k];
    }
}

// Float32 stereo uses the 58-byte header: RIFF size at 4, fact count at 46, data size at 54, and 8
// bytes per frame. The sizes are rewritten only by an append that comes at least a second after
// the last rewrite, the first counted from creation. Between rewrites the fields keep the values
// last written.
TEST_F(WavFile, PatchesTheSizesAtMostOnceASecondWhileRecording) {
    const fs::path path = folder / "live.wav";
    WavWriter writer(path, 48000, 2, SampleFormat::float32);
    const std::vector<float> block = ramp(480, 2);
    writer.append(block.data(), 480);
    advanceSeconds(0.999);
    writer.append(block.data(), 480);
    std::vector<unsigned char> bytes = readFile(path);
    // At 0.999 s after creation no rewrite has happened, so the header still holds the zero sizes
    // written when the file was created.
    EXPECT_EQ(u32At(bytes, 4), 0u);
    EXPECT_EQ(u32At(bytes, 54), 0u);
    EXPECT_EQ(u32At(bytes, 46), 0u);

    advanceSeconds(0.001);
    writer.append(block.data(), 480); // a full second since creation: the sizes are rewritten
    bytes = readFile(path);
    // Three blocks of 480 frames give 3·480·8 = 11520 data bytes, a fact count of 1440 and a RIFF
    // size of 58+11520−8 = 11570.
    EXPECT_EQ(u32At(bytes, 54), 3u * 480 * 8);
    EXPECT_EQ(u32At(bytes, 46), 3u * 480);
    EXPECT_EQ(u32At(bytes, 4), 58u + 3 * 480 * 8 - 8);
    EXPECT_EQ(bytes.size(), 58u + 3 * 480 * 8); // the data went on at the end, not over the header

    advanceSeconds(0.5);
    writer.append(block.data(), 480);
    // Half a second after the rewrite the field still counts three blocks, though four are
    // written.
    EXPECT_EQ(u32At(readFile(path), 54), 3u * 480 * 8);
    advanceSeconds(0.5);
    writer.append(block.data(), 480);
    // A full second after the last rewrite the field counts five blocks, 19200 bytes. soxi's 2400
    // below is 5·480 frames.
    EXPECT_EQ(u32At(readFile(path), 54), 5u * 480 * 8);
    // A reader sees a complete, valid file while the recording is still running.
    EXPECT_EQ(run("soxi -s '" + path.string() + "' 2>/dev/null"), "2400");
}

// Creation must fail rather than reuse the file. The error names only the file, not its folder,
// followed by the system's text for the failure, and the old contents stay.
TEST_F(WavFile, NeverTouchesAnExistingFile) {
    const fs::path path = folder / "Recording X.wav";
    { std::ofstream(path) << "keep me"; }
    try {
        WavWriter writer(path, 48000, 2, SampleFormat::int24);
        FAIL() << "created over an existing file";
    } catch (const WavError& error) {
        EXPECT_EQ(error.description(), "Could not create Recording X.wav: File exists");
        EXPECT_STREQ(error.what(), "Could not create Recording X.wav: File exists");
    }
    const std::vector<unsigned char> bytes = readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "keep me");
}

TEST_F(WavFile, ReportsEveryFailureWithItsOwnText) {
    struct Case {
        fs::path path;
        // A 64-bit rate, so that 2^32, which no 32-bit field holds, can be passed.
        int64_t rate;
        int channels;
        const char* message;
    };
    // Zero channels, a zero rate, 70000 channels (beyond the 16-bit channel field) and a rate of
    // 2^32 are all refused as a format error. A missing parent folder and a path with an embedded
    // NUL byte fail at creation with the system's text, and the NUL appears in the message as the
    // three bytes shown.
    const Case cases[] = {
        {folder / "a.wav", 48000, 0, "Invalid audio format"},
        {folder / "b.wav", 0, 2, "Invalid audio format"},
        {folder / "c.wav", 48000, 70000, "Invalid audio format"},
        {folder / "d.wav", int64_t{1} << 32, 1, "Invalid audio format"},
        {folder / "missing" / "e.wav", 48000, 2, "Could not create e.wav: No such file or directory"},
        {folder.string() + std::string("/f\0.wav", 7), 48000, 2,
         "Could not create f\xEF\xBF\xBD.wav: Invalid argument"},
    };
    for (const Case& c : cases) {
        try {
            WavWriter writer(c.path, c.rate, c.channels, SampleFormat::int24);
            ADD_FAILURE() << c.message;
        } catch (const WavError& error) {
            EXPECT_EQ(error.description(), c.message);
        }
        // No failing case may leave a file behind.
        EXPECT_FALSE(fs::exists(c.path)) << c.path;
    }

    // On a finished writer a second finish neither does nor throws anything, while an append
    // throws.
    WavWriter writer(folder / "done.wav", 48000, 2, SampleFormat::int24);
    const std::vector<float> block = ramp(10, 2);
    writer.append(block.data(), 10);
    writer.finish();
    writer.finish(); // nothing more to do
    try {
        writer.append(block.data(), 10);
        ADD_FAILURE() << "appended to a finished file";
    } catch (const WavError& error) {
        EXPECT_EQ(error.description(), "The file is already closed");
    }
    // 44 header bytes plus 10 frames of 6 bytes. The refused append added nothing.
    EXPECT_EQ(readFile(folder / "done.wav").size(), 44u + 60);
}

TEST_F(WavFile, ADroppedWriterFinishesItsFile) {
    const fs::path path = folder / "dropped.wav";
    {
        WavWriter writer(path, 48000, 3, SampleFormat::int24);
        const std::vector<float> block = ramp(3, 3);
        writer.append(block.data(), 3); // 27 bytes: odd, so a pad byte follows
    }
    const std::vector<unsigned char> bytes = readFile(path);
    // Three int24 channels use the 68-byte extended header. 3 frames of 9 bytes give 27 data
    // bytes, followed by one pad byte.
    ASSERT_EQ(bytes.size(), 68u + 27 + 1);
    EXPECT_EQ(u32At(bytes, 64), 27u);
    // The RIFF size includes the pad byte (68+28−8 = 88), while the data size at 64 stays 27.
    EXPECT_EQ(u32At(bytes, 4), 68u + 28 - 8);
    // The finished file still lets its owner write to it.
    EXPECT_EQ((fs::status(path).permissions() & fs::perms::owner_write), fs::perms::owner_write);
}

// A file deleted while it records is put back by copying what was recorded out of the open lost file.
// The writer leaves that copy to its runner (the engine runs it on a thread of its own) and does not
// wait for it: it goes on at once, after the room the copy fills, or finishes into a rescue folder when
// the path cannot take a file. Once the copies have run, the file is byte for byte what a writer that
// never lost its file wrote.
TEST_F(WavFile, ALostFileIsPutBackByTheCopyRunnerWhileTheWriterGoesOn) {
    // Runs the scenario twice. When the folder can be recreated, the writer creates the file
    // again. When a plain file stands where the folder was, creation fails and finish moves the
    // recording into the rescue folder.
    for (const bool blocked : {false, true}) {
        const fs::path lostFolder = folder / "lost";
        const fs::path rescue = folder / "rescue";
        fs::create_directories(lostFolder);
        const fs::path path = lostFolder / "take.wav";
        const fs::path reference = folder / "reference.wav";
        // Collects the FileCopy objects the writer hands to its runner. The runner only stores
        // them, so the test decides when the copy runs and can first check that the writer did not
        // wait for it.
        std::vector<FileCopy> copies;
        WavWriter writer(path, 48000, 2, SampleFormat::int24);
        // A second writer fed the same blocks, apart from the failed append, provides the expected
        // bytes.
        WavWriter plain(reference, 48000, 2, SampleFormat::int24);
        writer.setCopyRunner([&](FileCopy copy) { copies.push_back(std::move(copy)); });
        writer.setRescueFolders({rescue});
        // 4801 stereo int24 frames are 28806 bytes per append.
        const std::vector<float> block = ramp(4801, 2);
        const auto both = [&] {
            writer.append(block.data(), 4801);
            plain.append(block.data(), 4801);
        };
        both();
        // Deleting the folder removes the open file's directory entry. The clock then moves a full
        // second before the next append, which is expected to throw.
        fs::remove_all(lostFolder);
        advanceSeconds(1.0);
        // plain skips this append, because a failed append counts no frames and the two files must
        // stay in step.
        EXPECT_THROW(writer.append(block.data(), 4801), WavError) << "the loss is reported";
        if (blocked) {
            // A regular file named lost now stands in for the folder, so take.wav cannot be
            // created under it.
            std::ofstream(lostFolder) << "in the way";
            writer.finish();
            EXPECT_EQ(writer.url(), rescue / "take.wav");
            // keptElsewhere carries the failure text with the full path, unlike the constructor's
            // errors, which name only the file.
            EXPECT_EQ(writer.keptElsewhere(), "Could not create " + path.string() + ": Not a directory");
        } else {
            both(); // puts the file back and goes on
            ASSERT_TRUE(fs::exists(path));
            EXPECT_EQ(writer.url(), path);
            both();
            writer.finish();
            EXPECT_FALSE(writer.keptElsewhere());
        }
        plain.finish();
        ASSERT_EQ(copies.size(), 1u) << "the writer copied nothing itself";
        const std::vector<unsigned char> before = readFile(writer.url());
        // Before the copy runs, the file already spans the first block's 28806 bytes after the
        // 44-byte header, and all of them are zero. The writer left that room and put the later
        // blocks after it.
        ASSERT_GE(before.size(), 44u + 4801 * 6) << "the file has its length before the copy fills it";
        EXPECT_TRUE(std::all_of(before.begin() + 44, before.begin() + 44 + 4801 * 6,
                                [](unsigned char b) { return b == 0; }))
            << "room left for the copy " << blocked;
        // Running the copy returns an empty optional, which is what the test expects on success.
        EXPECT_EQ(copies[0].run(), std::nullopt);
        // After the copy the file matches the reference exactly, wherever it ended up. That is
        // 14403 frames when the path took the file again, and 4801 in the rescue folder.
        EXPECT_EQ(readFile(writer.url()), readFile(reference)) << blocked;
        // Empties the folder so the second pass starts with no lost folder, rescue folder or
        // reference file.
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
}

// sizeFields returns the three header values, each clamped to 4294967295: RIFF size = header +
// data + pad − 8, data size = data bytes, fact count = frames.
TEST(WavSizeFields, ClampToWhat32BitsHold) {
    struct Case {
        int64_t dataBytes;
        int64_t frames;
        int headerSize;
        WavWriter::SizeFields expected;
    };
    // Traced: 44+288000−8 = 288036 and 58+800−8 = 850. An odd 27 adds a pad, so 68+28−8 = 88.
    // 4294967251 bytes are odd, so 44+4294967251+1−8 = 4294967288. With 4294967295 data bytes the
    // RIFF size would overflow and clamps, while the data size just fits. 5·2^32 clamps all three.
    const Case cases[] = {
        {288000, 48000, 44, {288036, 288000, 48000}},
        {800, 100, 58, {850, 800, 100}},
        {27, 3, 68, {88, 27, 3}},
        {4294967295 - 44, 1, 44, {4294967295 - 8 + 1, 4294967295 - 44, 1}},
        {4294967295, 715827882, 44, {4294967295, 4294967295, 715827882}},
        {int64_t{5} << 32, int64_t{5} << 32, 58, {4294967295, 4294967295, 4294967295}},
    };
    for (const Case& c : cases) {
        const WavWriter::SizeFields f = WavWriter::sizeFields(c.dataBytes, c.frames, c.headerSize);
        EXPECT_EQ(f.riffSize, c.expected.riffSize) << c.dataBytes;
        EXPECT_EQ(f.dataSize, c.expected.dataSize) << c.dataBytes;
        EXPECT_EQ(f.factCount, c.expected.factCount) << c.dataBytes;
    }
}

// A full disk for real: the kernel refuses to grow the file past RLIMIT_FSIZE (with SIGXFSZ ignored it
// fails the write with EFBIG instead of killing the process), part of a block may land first.
class FullDisk : public WavFile {
protected:
    // Saves the current file-size limit and the previous SIGXFSZ handler for TearDown to put back.
    void SetUp() override {
        WavFile::SetUp();
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    void TearDown() override {
        // Restores the limit and the handler before the base class deletes the folder.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
        WavFile::TearDown();
    }
    // Lowers only the soft limit and keeps the saved hard limit, which lets the test raise it
    // again with limitFileSize(saved.rlim_cur).
    void limitFileSize(rlim_t bytes) {
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    }

    rlimit saved{};
    void (*previousHandler)(int) = SIG_DFL;
};

TEST_F(FullDisk, AFailedAppendCountsNothingAndLaterAppendsContinueAtTheCountedEnd) {
    const fs::path path = folder / "full.wav";
    WavWriter writer(path, 48000, 2, SampleFormat::int24);
    const std::vector<float> samples = ramp(1000, 2);
    // 1644 bytes. 150 frames (900 bytes) and then 100 frames (600) fit, reaching 1544. The next
    // 600 bytes pass the limit after 100 of them.
    limitFileSize(44 + 6 * 250 + 100); // room for 250 frames and part of the next block

    writer.append(samples.data(), 150);
    // Offset 300 in floats is frame 150, so this continues where the first append stopped.
    writer.append(samples.data() + 300, 100);
    try {
        writer.append(samples.data() + 500, 100);
        FAIL() << "the write past the limit succeeded";
    } catch (const WavError& error) {
        EXPECT_EQ(error.description(), "Could not write to full.wav: File too large");
    }
    EXPECT_EQ(writer.frames(), 250);
    EXPECT_EQ(writer.dataBytes(), 1500);
    EXPECT_EQ(fs::file_size(path), 44u + 1500); // the partial block was cut off again
    // A second try also fails and leaves the file at the counted length.
    EXPECT_THROW(writer.append(samples.data() + 500, 100), WavError);
    EXPECT_EQ(fs::file_size(path), 44u + 1500);

    // Space comes back: the recording continues right after the counted data.
    limitFileSize(saved.rlim_cur);
    // 500 frames from frame 250, written right after byte 1544.
    writer.append(samples.data() + 500, 500);
    writer.finish();
    const std::vector<unsigned char> bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 44u + 6 * 750);
    // The 44-byte header's data size: 750 frames × 6 bytes = 4500.
    EXPECT_EQ(u32At(bytes, 40), 6u * 750);
    // Frames 0-249 from the first two appends, then frames 250-749 from the last one.
    WavWriter reference(folder / "reference.wav", 48000, 2, SampleFormat::int24);
    reference.append(samples.data(), 150);
    reference.append(samples.data() + 300, 100);
    reference.append(samples.data() + 500, 500);
    reference.finish();
    EXPECT_EQ(bytes, readFile(folder / "reference.wav"));
    EXPECT_EQ(run("soxi -s '" + path.string() + "' 2>/dev/null"), "750");
}

TEST_F(FullDisk, AHeaderThatCannotBeCompletedIsReportedAndTheFileStillCloses) {
    const fs::path path = folder / "header.wav";
    WavWriter writer(path, 48000, 2, SampleFormat::int24);
    limitFileSize(20); // the RIFF size at offset 4 can be written, the data size at offset 40 cannot
    try {
        writer.finish();
        FAIL() << "an incomplete header was reported as finished";
    } catch (const WavError& error) {
        EXPECT_EQ(error.description(), "Could not update header.wav");
    }
    // A finish after a failed finish is quiet, and the writer counts as closed: even an append of
    // one frame from a null pointer is refused.
    writer.finish(); // closed all the same
    EXPECT_THROW(writer.append(nullptr, 1), WavError);
}

TEST_F(FullDisk, AFileLeftByAFullDiskIsReadable) {
    const fs::path path = folder / "stopped.wav";
    WavWriter writer(path, 48000, 2, SampleFormat::float32);
    const std::vector<float> samples = ramp(1000, 2);
    // The 58-byte header plus 333 frames of 8 bytes, and 5 spare bytes so that part of the next
    // block lands and has to be cut off.
    limitFileSize(58 + 8 * 333 + 5);
    writer.append(samples.data(), 333);
    advanceSeconds(1.5);
    EXPECT_THROW(writer.append(samples.data(), 10), WavError);
    // The program dies here: what is on disk must still be a valid file of the counted frames once the
    // next patch or finish runs.
    writer.finish();
    // The 5 bytes of the failed block are gone, and the header rewritten by finish counts 333
    // frames.
    EXPECT_EQ(fs::file_size(path), 58u + 8 * 333);
    EXPECT_EQ(run("soxi -s '" + path.string() + "' 2>/dev/null"), "333");
}

} // namespace
} // namespace audiocore
