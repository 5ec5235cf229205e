// A simulated Mac in virtual time for the engine's device tests: the test loop advances the host's
// clock (device I/O cycles run on the advancing thread) and runs one mixer pass every 3 virtual ms.
#pragma once

#include "AudioDevices.h"
#include "MixEngine.h"

#include <AudioToolbox/AudioToolbox.h>
#include <Dispatch/Dispatch.h>
#include <host/Host.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mixdevicetest {

inline host::DeviceConfig deviceConfig(std::string uid, double rate, std::vector<UInt32> inputs,
                                       std::vector<UInt32> outputs, double ppm = 0.0) {
    host::DeviceConfig config;
    config.name = uid + " device";
    config.uid = std::move(uid);
    config.manufacturer = "Test";
    config.transport = 'usb ';
    config.sampleRate = rate;
    config.inputStreams = std::move(inputs);
    config.outputStreams = std::move(outputs);
    config.driftPpm = ppm;
    config.input = {host::SignalConfig::Kind::Sine, 441, 0, 0.5, 1, {}};
    return config;
}

// An app that plays a sine of `frequency` from the start, itself or through the helper named by
// `playProcess`.
inline host::AppConfig playingApp(const std::string& bundleID, double frequency,
                                  std::vector<std::string> helpers = {}, std::string playProcess = {}) {
    host::AppConfig config;
    config.bundleID = bundleID;
    config.name = bundleID;
    config.helpers = std::move(helpers);
    config.play = host::SignalConfig{host::SignalConfig::Kind::Sine, frequency, 0, 0.5, 1, {}};
    config.playProcess = std::move(playProcess);
    config.playing = true;
    return config;
}

class EngineOnHost : public ::testing::Test {
protected:
    // In virtual time the test loop drives the mixer; in real time the engine's own thread does.
    void startHost(const host::World& world, bool virtualTime = true) {
        dispatch::resetMainQueue();
        host_ = host::Host::start(world);
        engine_ = std::make_unique<audiocore::MixEngine>();
        if (virtualTime) {
            ASSERT_TRUE(host_->useVirtualTime());
            engine_->startWithoutThread();
        }
    }
    void TearDown() override {
        engine_.reset();
        if (host_) {
            EXPECT_EQ(audiotoolbox::liveUnitCount(), 0u) << "an audio unit was left alive";
            EXPECT_EQ(host_->ioProcCount(), 0u) << "an I/O procedure was left alive";
        }
        host::Host::stop();
        host_.reset();
        dispatch::resetMainQueue();
        std::filesystem::remove_all(folder_);
    }

    // Runs `seconds` of virtual time in mixer passes 3 ms apart; `each` runs after every pass.
    void run(double seconds, const std::function<void()>& each = {}) {
        const auto passes = static_cast<int64_t>(seconds / 0.003 + 0.5);
        for (int64_t i = 0; i < passes; ++i) {
            host_->advance(3'000'000);
            engine_->runPass();
            if (each) {
                each();
            }
        }
    }

    template <typename Device>
    Device find(const std::vector<Device>& devices, const std::string& uid) {
        for (const auto& d : devices) {
            if (d.uid == uid) {
                return d;
            }
        }
        ADD_FAILURE() << "no device " << uid;
        return {};
    }
    audiocore::AudioInputDevice input(const std::string& uid) {
        return find(audiocore::AudioDevices::inputDevices(), uid);
    }
    audiocore::AudioOutputDevice output(const std::string& uid) {
        return find(audiocore::AudioDevices::outputDevices(), uid);
    }

    audiocore::MixSourceStatus sourceStatus(const audiocore::Uuid& id) {
        for (const auto& s : engine_->snapshot().sources) {
            if (s.id == id) {
                return s;
            }
        }
        throw std::runtime_error("no such source");
    }
    audiocore::MixOutputStatus outputStatus(const audiocore::Uuid& id) {
        for (const auto& o : engine_->snapshot().outputs) {
            if (o.id == id) {
                return o;
            }
        }
        throw std::runtime_error("no such output");
    }

    std::shared_ptr<host::Host> host_;
    std::unique_ptr<audiocore::MixEngine> engine_;
    std::filesystem::path folder_ =
        std::filesystem::temp_directory_path() / ("mixengine-host-" + audiocore::Uuid::random().string());
};

// The data chunk of a finished WAV file: its declared frames, when the header agrees with the file.
inline std::optional<int64_t> wavFrames(const std::filesystem::path& file, int bytesPerFrame) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
        return std::nullopt;
    }
    unsigned char header[256];
    const std::size_t got = std::fread(header, 1, sizeof header, f);
    std::fclose(f);
    auto u32 = [&](std::size_t at) {
        return static_cast<uint32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                     header[at + 3] << 24);
    };
    if (got < 12 || std::string(reinterpret_cast<char*>(header), 4) != "RIFF") {
        return std::nullopt;
    }
    const auto size = static_cast<int64_t>(std::filesystem::file_size(file));
    if (u32(4) + 8 != static_cast<uint64_t>(size)) {
        return std::nullopt;
    }
    for (std::size_t at = 12; at + 8 <= got;) {
        const uint32_t chunk = u32(at + 4);
        if (std::string(reinterpret_cast<char*>(header) + at, 4) == "data") {
            const int64_t padded = chunk + (chunk % 2);
            if (static_cast<int64_t>(at + 8) + padded != size || chunk % bytesPerFrame != 0) {
                return std::nullopt;
            }
            return chunk / bytesPerFrame;
        }
        at += 8 + chunk + (chunk % 2);
    }
    return std::nullopt;
}

} // namespace mixdevicetest
