// The engine's private source and output records, shared by the files that implement MixEngine (the
// operations, the mix pass and the health pass). Everything here is guarded by the engine lock.
#pragma once

#include "MixBus.h"
#include "MixEngine.h"
#include "MixOutputKind.h"
#include "MixSourceKind.h"
#include "RecorderState.h"

namespace audiocore {

struct MixEngine::Source {
    Uuid id = Uuid::random();
    std::string name;
    MixSourceKind kind = MixSourceKind::device;
    std::optional<std::string> deviceUID; // device sources
    std::optional<std::string> bundleID;  // app sources
    bool muteOriginal = false;            // app and system sources: the tap silences what it captures
    std::vector<AudioObjectID> tappedProcesses;
    std::shared_ptr<MixInput> input; // absent while the device or app is missing
    std::optional<Resampler> resampler;
    std::optional<DriftController> drift;
    float gain = 1.0f;
    double gainDB = 0.0;
    bool muted = false;
    std::vector<int> channels; // at most two, 0-based
    // Since the input was attached or ran dry, a block found its target backlog and not far more.
    bool primed = false;
    int64_t dropouts = 0;
    // Uptime clock (nanoseconds) when the current input was attached; starts the dropout grace. The
    // monotonic clock rather than the wall clock, so that a clock change cannot stretch or cut the
    // grace, and so that it follows the host's virtual time in simulations.
    uint64_t attachedAt = 0;
    std::array<float, 2> peak{0.0f, 0.0f};
    AlignedSamples block; // this block's stereo contribution, after channel choice and gain
    bool steered = false; // its input is read and its ratio set for this block's resampling
    // Frames its input still held after this block's reads, for an input that keeps its frames until
    // they are read; 0 for one that is read empty every block.
    int64_t waiting = 0;
};

struct MixEngine::Output {
    explicit Output(SimdLevel simd)
        : resampler(busChannels, simd) {}

    Uuid id = Uuid::random();
    std::string name;
    MixOutputKind kind = MixOutputKind::device;
    std::optional<std::string> deviceUID;  // device outputs
    std::shared_ptr<MixPlayback> playback; // absent for recorders and while the device is missing
    Resampler resampler;                   // the 48 kHz bus to the device rate
    std::optional<DriftController> drift;
    float gain = 1.0f;
    double gainDB = 0.0;
    bool muted = false;
    std::vector<int> channels;   // at most two, 0-based
    std::set<Uuid> sources;      // the cables
    uint64_t sourcesEdition = 0; // the engine's edition of `sources`; 0 until they first change
    // The connected sources in engine order, which the mix sums; rebuilt by rewire() whenever the
    // cables or the order of sources change, so that no block looks up a cable.
    std::vector<const Source*> feeds;
    // The engine's shared sum this output scales, when other outputs sum the same feeds; -1 when it
    // sums its feeds itself. Set by rewire() with the feeds.
    int sharedSum = -1;
    std::array<float, 2> peak{0.0f, 0.0f};
    std::vector<float> bus; // this block's stereo mix
    std::unique_ptr<WavWriter> writer;
    RecorderState recordState = RecorderState::idle;
    int64_t recordedFrames = 0;
};

// The sum, before any gain, of feeds that several outputs share: added up once per block, then scaled
// by each output's own gain, which gives each output the very samples its own sum would.
struct MixEngine::SharedSum {
    std::vector<const Source*> feeds;
    AlignedSamples samples;
    uint64_t block = 0; // the block (blocksMixed_) whose sum `samples` holds; 0 for none
};

} // namespace audiocore
