/*
 * Checks the file signal of a simulated input device. One test writes a WAV with WavWriter, names
 * it in a world's JSON, starts the host on virtual time, keeps what an IO proc receives and
 * compares it sample by sample with the file played in a loop. Other tests build SignalGenerator
 * objects directly to see that two generators for one unchanged path share a decoded file. The
 * rest hand bad paths to Host::start and expect an error naming the path and the reason, or give
 * raw RIFF bytes to WavReader::parse to check integer widths and short data.
 */
#include "HostFixture.h"

#include <host/SignalGenerator.h>
#include <host/WavReader.h>
#include <host/WavWriter.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace hosttest;

namespace {

// The process ID in the name keeps test processes that run at once from writing the same file;
// e.g. name "x-" in process 123 gives <temp>/x-123.wav.
std::filesystem::path tempPath(const char* name) {
    return std::filesystem::temp_directory_path() / (std::string(name) + std::to_string(::getpid()) + ".wav");
}

// IO proc that appends every float of the first input buffer to the std::vector passed as client
// data; the byte size over 4 is the float count, so with one 2-channel stream the vector stays
// interleaved, left then right.
OSStatus keepInput(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                   AudioBufferList*, const AudioTimeStamp*, void* data) {
    auto& kept = *static_cast<std::vector<float>*>(data);
    const auto* s = static_cast<const float*>(input->mBuffers[0].mData);
    kept.insert(kept.end(), s, s + input->mBuffers[0].mDataByteSize / 4);
    return noErr;
}

} // namespace

TEST(SignalFile, ADeviceLoopsTheWavFileItsInputPlays) {
    const auto path = tempPath("tolvi-host-signal-");
    std::string error;
    {
        // The writer lives only inside this block, so it is gone before the host opens the same
        // path.
        auto writer = host::WavWriter::create(path.string(), 48000, 2, error);
        ASSERT_TRUE(writer) << error;
        std::vector<float> frames;
        // Frame i holds i/300 on the left and its negation on the right, so each frame's place in
        // the loop can be read back from its value.
        for (int i = 0; i < 300; ++i)
            frames.insert(frames.end(), {i / 300.0f, -i / 300.0f});
        ASSERT_TRUE(writer->write(frames.data(), 300));
    }
    // The path is spliced into the JSON text between two raw string literals.
    auto world = host::World::fromJson(R"({"devices":[{"uid":"file","bufferFrames":128,
        "input":{"streams":[2],"signal":{"type":"file","path":")" +
                                       path.string() + R"("}}}]})");
    auto h = host::Host::start(world);
    // Virtual time lets advance() below run a fixed stretch of cycles instead of waiting on the
    // real clock.
    ASSERT_TRUE(h->useVirtualTime());
    std::vector<float> kept;
    AudioDeviceIOProcID proc = nullptr;
    const AudioObjectID device = h->objects().deviceID("file");
    ASSERT_EQ(AudioDeviceCreateIOProcID(device, &keepInput, &kept, &proc), noErr);
    ASSERT_EQ(AudioDeviceStart(device, proc), noErr);
    // At 48000 Hz, 20'000'000 ns is 20 ms, which is 960 frames.
    h->advance(20'000'000); // 960 frames: the file three times and a bit
    ASSERT_EQ(AudioDeviceStop(device, proc), noErr);
    // 640 frames is five buffers of 128 and already passes the wrap points at frames 300 and 600,
    // so the check below sees the file restart twice.
    ASSERT_GE(kept.size(), 2u * 640);
    // Exact float equality holds because both sides compute the loop position over 300 the same
    // way the written frames did; e.g. frame 301 must read back as frame 1's value, 1/300.
    for (std::size_t i = 0; i < kept.size() / 2; ++i) {
        ASSERT_EQ(kept[2 * i], (i % 300) / 300.0f) << i;
        ASSERT_EQ(kept[2 * i + 1], -static_cast<float>(i % 300) / 300.0f) << i;
    }
    h.reset();
    host::Host::stop();
    std::filesystem::remove(path);
}

// Whatever lies at the path, the host refuses to start with a message that names the file, and never
// blocks on a FIFO or reads an endless device until memory runs out.
// Every device and app of a world may loop the same large file: it is decoded once while they play it.
TEST(SignalFile, SignalsOfOneFileShareItsDecodedAudioUntilTheFileChanges) {
    const auto path = tempPath("tolvi-host-shared-");
    // Rewrites the whole file at the path with count stereo frames of 0.5, so a later call
    // replaces what an earlier one wrote.
    const auto writeFrames = [&](int count) {
        std::string error;
        auto writer = host::WavWriter::create(path.string(), 48000, 2, error);
        ASSERT_TRUE(writer) << error;
        const std::vector<float> frames(2 * static_cast<std::size_t>(count), 0.5f);
        ASSERT_TRUE(writer->write(frames.data(), static_cast<std::size_t>(count)));
    };
    writeFrames(300);
    const host::SignalConfig config{host::SignalConfig::Kind::File, 0, 0, 0, 1, path.string()};
    const host::SignalGenerator first(config), second(config);
    ASSERT_NE(first.file(), nullptr);
    // Equal pointers show the second generator reused the first one's decoding instead of reading
    // the file again.
    EXPECT_EQ(first.file(), second.file());

    // Rewriting with 200 frames instead of 300 changes both the file's size and its content.
    writeFrames(200);
    const host::SignalGenerator changed(config);
    // first still holds the old decoding, so a different pointer shows the new generator decoded
    // the file afresh.
    EXPECT_NE(changed.file(), first.file());
    // 200 stereo frames decode to 400 interleaved samples.
    EXPECT_EQ(changed.file()->samples.size(), 400u);
    std::filesystem::remove(path);
}

TEST(SignalFile, AMissingBrokenOrUnreadableFileIsReportedWhenTheHostStarts) {
    namespace fs = std::filesystem;
    // Every bad path lives in one folder per process, which is removed as a whole at the end.
    const auto folder = fs::temp_directory_path() / ("tolvi-host-bad-signals-" + std::to_string(::getpid()));
    fs::create_directories(folder / "folder.wav");
    // Starts like a WAV file but has no fmt or data chunk.
    std::ofstream(folder / "broken.wav") << "RIFF....WAVEjunk";
    ASSERT_EQ(::mkfifo((folder / "fifo.wav").c_str(), 0600), 0);
    // The path is a symlink, so the check must follow it to the device it names rather than judge
    // the link.
    fs::create_symlink("/dev/zero", folder / "zero.wav");
    std::ofstream(folder / "huge.wav") << "RIFF";
    // resize_file makes the file one byte over the reader's limit without writing any of its
    // contents.
    fs::resize_file(folder / "huge.wav", host::WavReader::maxFileSize + 1);
    const std::pair<fs::path, const char*> cases[] = {
        {folder / "broken.wav", "no format or no data"},
        {"/nonexistent/tolvi.wav", "No such file or directory"},
        {folder / "folder.wav", "it is a folder"},
        {folder / "fifo.wav", "it is not a regular file"},
        {folder / "zero.wav", "it is not a regular file"},
        {folder / "huge.wav", "it is larger than"},
    };
    // Each case must fail at start; if start returns instead, ADD_FAILURE names the path and the
    // returned host is dropped.
    for (const auto& [file, reason] : cases) {
        auto world = host::World::fromJson(R"({"devices":[{"uid":"file",
            "input":{"streams":[1],"signal":{"type":"file","path":")" +
                                           file.string() + R"("}}}]})");
        try {
            host::Host::start(world);
            ADD_FAILURE() << file;
        } catch (const std::runtime_error& e) {
            // The message must carry both the full path and the reason text from the table.
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
        }
    }
    // No failed start may leave a current host behind.
    EXPECT_EQ(host::Host::current(), nullptr);
    fs::remove_all(folder);
}

TEST(SignalFile, ReadsIntegerSamplesOfEveryWidth) {
    // Builds a minimal mono header of one fmt chunk and one data chunk whose width fields come
    // from bits; only the low byte of dataBytes is written, so it must stay below 256.
    auto header = [](uint16_t bits, uint32_t dataBytes) {
        std::vector<unsigned char> b = {'R',
                                        'I',
                                        'F',
                                        'F',
                                        0,
                                        0,
                                        0,
                                        0,
                                        'W',
                                        'A',
                                        'V',
                                        'E',
                                        'f',
                                        'm',
                                        't',
                                        ' ',
                                        16,
                                        0,
                                        0,
                                        0,
                                        1,
                                        0,
                                        1,
                                        0,
                                        0x80,
                                        0xBB,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        static_cast<unsigned char>(bits / 8),
                                        0,
                                        static_cast<unsigned char>(bits),
                                        0,
                                        'd',
                                        'a',
                                        't',
                                        'a',
                                        static_cast<unsigned char>(dataBytes),
                                        0,
                                        0,
                                        0};
        return b;
    };
    std::string error;
    auto b16 = header(16, 4);
    // Read little-endian, 0x4000 is half of the 16-bit full scale and 0xC000 is its negative.
    b16.insert(b16.end(), {0x00, 0x40, 0x00, 0xC0}); // 0.5, -0.5
    auto a16 = host::WavReader::parse(b16, error);
    ASSERT_TRUE(a16) << error;
    EXPECT_EQ(a16->samples, (std::vector<float>{0.5f, -0.5f}));
    auto b24 = header(24, 3);
    // Three little-endian bytes make 0xC00000, the negative half of the 24-bit range.
    b24.insert(b24.end(), {0x00, 0x00, 0xC0}); // -0.5
    auto a24 = host::WavReader::parse(b24, error);
    ASSERT_TRUE(a24) << error;
    EXPECT_EQ(a24->samples, (std::vector<float>{-0.5f}));
    auto truncated = header(16, 200); // a recording cut short keeps what it has
    truncated.insert(truncated.end(), {0x00, 0x40});
    // The header claims 200 data bytes but only two follow; parse keeps the one whole sample.
    auto cut = host::WavReader::parse(truncated, error);
    ASSERT_TRUE(cut) << error;
    EXPECT_EQ(cut->samples.size(), 1u);
    // A header declaring 8-bit samples is refused.
    EXPECT_FALSE(host::WavReader::parse(header(8, 0), error));
}
