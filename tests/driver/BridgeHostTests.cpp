// End to end on the simulated Mac: the bundle installed in the host's HAL plug-in folder, its devices
// published as HAL devices, a client playing into them through an I/O procedure and the world's
// recording apps (or a client's input procedure) hearing it back, on simulated time.
#include "AudioDevices.h"
#include "CaptureError.h"
#include "VirtualDevices.h"

#include <host/Host.h>
#include <host/WavReader.h>

#include <CoreFoundation/CFRef.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace {

constexpr const char* mainUID = "com.tolvi.audiobridge.device";

// What the player plays at output sample time t: exact in 32-bit float, distinct for 16,384 frames.
Float32 ramp(SInt64 t, UInt32 channel) {
    return static_cast<Float32>((t % 16384) * 2 + channel + 1) / 65536.0f;
}

// A client of a device: plays the ramp by output sample time and keeps what its input heard by input
// sample time (for the first `capacity` frames).
struct Client {
    static constexpr size_t capacity = 48000 * 2;
    Float32 gain = 1.0f;
    std::vector<Float32> heard = std::vector<Float32>(capacity * 2, -1.0f);
    SInt64 firstPlayed = -1;

    static OSStatus proc(AudioObjectID, const AudioTimeStamp*, const AudioBufferList* input,
                         const AudioTimeStamp* inputTime, AudioBufferList* output,
                         const AudioTimeStamp* outputTime, void* data) {
        auto& c = *static_cast<Client*>(data);
        if (output && output->mNumberBuffers > 0 && outputTime) {
            auto* out = static_cast<Float32*>(output->mBuffers[0].mData);
            const auto t = static_cast<SInt64>(outputTime->mSampleTime);
            const UInt32 frames = output->mBuffers[0].mDataByteSize / 8;
            if (c.firstPlayed < 0)
                c.firstPlayed = t;
            for (UInt32 i = 0; i < frames; ++i)
                for (UInt32 ch = 0; ch < 2; ++ch)
                    out[i * 2 + ch] = ramp(t + i, ch);
        }
        if (input && input->mNumberBuffers > 0 && inputTime) {
            const auto* in = static_cast<const Float32*>(input->mBuffers[0].mData);
            const auto t = static_cast<SInt64>(inputTime->mSampleTime);
            const UInt32 frames = input->mBuffers[0].mDataByteSize / 8;
            for (UInt32 i = 0; i < frames; ++i)
                if (t + i >= 0 && static_cast<size_t>(t + i) < capacity)
                    for (UInt32 ch = 0; ch < 2; ++ch)
                        c.heard[static_cast<size_t>(t + i) * 2 + ch] = in[i * 2 + ch];
        }
        return noErr;
    }
};

class BridgeHostTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> recorders) {
        std::random_device rd;
        root = std::filesystem::temp_directory_path() /
               ("tolvi-bridge-host-" + std::to_string(rd()) + std::to_string(rd()));
        const auto hal = root / "Library" / "Audio" / "Plug-Ins" / "HAL";
        std::filesystem::create_directories(hal);
        std::filesystem::copy(TOLVI_BRIDGE_BUNDLE, hal / "TolviAudioBridge.driver",
                              std::filesystem::copy_options::recursive);
        host::World world = host::World::builtIn();
        world.root = root;
        for (const std::string& id : recorders) {
            host::AppConfig app;
            app.bundleID = id;
            app.name = id;
            app.recordDevice = mainUID;
            app.recordPath = (root / (id + ".wav")).string();
            app.recording = true;
            world.apps.push_back(app);
        }
        h = host::Host::start(world);
        ASSERT_TRUE(h->useVirtualTime());
    }

    void TearDown() override {
        host::Host::stop();
        h.reset();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    static AudioObjectID outputDevice(const std::string& uid) {
        for (const auto& d : audiocore::AudioDevices::outputDevices())
            if (d.uid == uid)
                return d.id;
        return 0;
    }

    // Runs the client on the device for `nanos` of simulated time.
    void run(AudioObjectID device, Client& client, uint64_t nanos) {
        AudioDeviceIOProcID proc = nullptr;
        ASSERT_EQ(AudioDeviceCreateIOProcID(device, &Client::proc, &client, &proc), noErr);
        ASSERT_EQ(AudioDeviceStart(device, proc), noErr);
        h->advance(nanos);
        ASSERT_EQ(AudioDeviceStop(device, proc), noErr);
        ASSERT_EQ(AudioDeviceDestroyIOProcID(device, proc), noErr);
    }

    std::vector<Float32> recording(const std::string& app) const {
        std::string error;
        const auto audio = host::WavReader::read((root / (app + ".wav")).string(), error);
        EXPECT_TRUE(audio.has_value()) << error;
        return audio ? audio->samples : std::vector<Float32>{};
    }

    std::filesystem::path root;
    std::shared_ptr<host::Host> h;
};

// Frame k of `heard` is input sample time k: silent before the player's first output sample time, the
// ramp times `gain` from then on.
void expectHeardAtSameSampleTimes(const std::vector<Float32>& heard, SInt64 firstPlayed, SInt64 until,
                                  Float32 gain) {
    ASSERT_GE(firstPlayed, 0);
    ASSERT_GE(heard.size() / 2, static_cast<size_t>(until));
    for (SInt64 k = 0; k < until; ++k)
        for (UInt32 ch = 0; ch < 2; ++ch) {
            const Float32 want = k < firstPlayed ? 0.0f : ramp(k, ch) * gain;
            ASSERT_FLOAT_EQ(heard[static_cast<size_t>(k * 2 + ch)], want)
                << "sample time " << k << " channel " << ch;
        }
}

// The index of the first sample that is not silence (the size when there is none).
size_t firstSound(const std::vector<Float32>& samples) {
    size_t k = 0;
    while (k < samples.size() && samples[k] == 0.0f)
        ++k;
    return k - k % 2;
}

TEST_F(BridgeHostTest, RecordingAppsHearTheMainDeviceSampleForSample) {
    start({"com.example.recorder.a", "com.example.recorder.b"});
    const AudioObjectID bridge = outputDevice(mainUID);
    ASSERT_NE(bridge, 0u) << "the driver's main device is not a HAL output device";
    EXPECT_TRUE(audiocore::VirtualDevices::isSupported());

    Client player;
    run(bridge, player, 500'000'000);
    host::Host::stop(); // closes the apps' recordings
    const auto a = recording("com.example.recorder.a");
    const auto b = recording("com.example.recorder.b");
    // The apps' files begin when each app started recording, before the player: from the first sound on
    // they hold the played ramp sample for sample, and the same in both.
    const size_t firstA = firstSound(a), firstB = firstSound(b);
    ASSERT_LT(firstA, a.size());
    ASSERT_LT(firstB, b.size());
    const size_t frames = std::min(a.size() - firstA, b.size() - firstB) / 2;
    ASSERT_GT(frames, 20000u);
    EXPECT_TRUE(std::equal(a.begin() + static_cast<std::ptrdiff_t>(firstA),
                           a.begin() + static_cast<std::ptrdiff_t>(firstA + frames * 2),
                           b.begin() + static_cast<std::ptrdiff_t>(firstB)));
    const auto t0 = static_cast<SInt64>(std::lround((a[firstA] * 65536.0f - 1.0f) / 2.0f));
    EXPECT_EQ(t0, player.firstPlayed % 16384);
    for (size_t j = 0; j < frames; ++j)
        for (UInt32 ch = 0; ch < 2; ++ch)
            ASSERT_EQ(a[firstA + j * 2 + ch], ramp(t0 + static_cast<SInt64>(j), ch)) << "frame " << j;
}

TEST_F(BridgeHostTest, LoweringTheOutputVolumeScalesWhatIsHeard) {
    start({});
    const AudioObjectID bridge = outputDevice(mainUID);
    ASSERT_NE(bridge, 0u);
    ASSERT_TRUE(audiocore::AudioDevices::setOutputVolume(bridge, 0.5f));
    Client client;
    run(bridge, client, 500'000'000);
    // The scalar sits in the control's decibel range; what is heard is the played ramp times one gain.
    const Float32 gain = client.heard[20000 * 2] / ramp(20000, 0);
    EXPECT_GT(gain, 0.0f);
    EXPECT_LT(gain, 0.99f);
    expectHeardAtSameSampleTimes(client.heard, client.firstPlayed, 20000, gain);
}

TEST_F(BridgeHostTest, AUserMadeDeviceLoopsLikeTheMainDevice) {
    start({});
    const audiocore::VirtualDevice made = audiocore::VirtualDevices::create("Podcast");
    const auto found = audiocore::VirtualDevices::waitForOutput(made.uid, 3.0);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->name, "Podcast");
    EXPECT_EQ(found->outputChannels, 2);
    EXPECT_EQ(found->sampleRate, 48000.0);
    Client client;
    run(found->id, client, 500'000'000);
    expectHeardAtSameSampleTimes(client.heard, client.firstPlayed, 20000, 1.0f);

    // After a restart of the audio server the device is back with its name.
    h->plugIns().restart();
    const auto back = audiocore::VirtualDevices::waitForOutput(made.uid, 1.0);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->name, "Podcast");
    EXPECT_EQ(audiocore::VirtualDevices::list(), std::vector<audiocore::VirtualDevice>{made});
}

// While the audio server restarts, the driver is not connected for a moment: creating a device then says
// so, and never that the driver is too old. The name is empty, so that every create that gets past the
// driver stops at the name and no device is made, however often it is tried.
TEST_F(BridgeHostTest, WhileTheServerRestartsCreatingSaysTheDriverIsNotConnectedYet) {
    start({});
    const std::string notConnected =
        "The TOLVI Audio Bridge driver is not connected yet. Try again in a moment.";
    constexpr int mostRestarts = 500;
    std::atomic<int> restarts{0};
    std::atomic<bool> done{false};
    std::thread restarter([&] {
        while (!done.load() && restarts.load() < mostRestarts) {
            h->plugIns().restart();
            ++restarts;
        }
    });
    std::map<std::string, int> said;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (said.count(notConnected) == 0 && restarts.load() < mostRestarts &&
           std::chrono::steady_clock::now() < deadline) {
        try {
            audiocore::VirtualDevices::create("");
            ++said["a device was made"];
        } catch (const audiocore::CaptureError& error) {
            ++said[error.description()];
        }
    }
    done = true;
    restarter.join();
    EXPECT_EQ(said.count(notConnected), 1u)
        << "no create landed inside one of " << restarts.load() << " restarts";
    for (const auto& [text, times] : said)
        EXPECT_TRUE(text == notConnected || text == "Give the device a name.") << times << " times: " << text;
    EXPECT_TRUE(audiocore::VirtualDevices::isSupported()) << "connected again once the restarts end";
}

} // namespace
