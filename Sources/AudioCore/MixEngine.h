// The heart of the router: holds every source and every output and, on its own mixer thread, mixes
// every source into every output it is connected to at a fixed 48 kHz stereo clock. Sources are
// resampled from their device clocks and outputs to theirs, each steered by a drift controller that
// keeps about 40 ms of audio waiting; recorders write the 48 kHz mix straight into WAV files. The
// mixer's health pass repairs what comes and goes (devices, apps, rates) without ever reporting it.
//
// Threads: every public operation takes the engine lock for its whole body, so operations never
// overlap a mix block. The mixer thread holds the lock while it mixes and while its health pass runs;
// between the blocks of a pass it lets an operation that waits for the lock go first, so that an
// overloaded mixer never keeps the main thread waiting for more than about one block. The system's real-time
// audio threads never take the lock: they meet the mixer only through the single-producer, single-consumer
// rings of captures and playbacks.
#pragma once

#include "AudioInputDevice.h"
#include "AudioOutputDevice.h"
#include "DriftController.h"
#include "EngineLock.h"
#include "MixBus.h"
#include "MixInput.h"
#include "MixPlayback.h"
#include "MixSnapshot.h"
#include "RecordingCopier.h"
#include "Resampler.h"
#include "SampleFormat.h"
#include "SimdLevel.h"
#include "Uuid.h"
#include "WavWriter.h"

#include <CoreAudio/CoreAudioTypes.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace audiocore {

class MixEngine {
public:
    static constexpr double mixRate = 48000.0;
    static constexpr int busChannels = 2;
    static constexpr double bufferSeconds = 0.04;

    // An engine whose mix runs on `simd`'s vectors, narrowed to what this processor runs; every level
    // gives the same samples.
    explicit MixEngine(SimdLevel simd = widestSimdLevel());
    // Stops the mixer thread first (which finishes open recordings); inputs and playbacks then close.
    ~MixEngine();
    MixEngine(const MixEngine&) = delete;
    MixEngine& operator=(const MixEngine&) = delete;

    // Starts the mixer thread; nothing when it runs. The mix clock restarts from zero.
    void start();
    // Stops the mixer thread (waiting for it without the lock) and finishes every open recording.
    // Inputs and playbacks stay open.
    void stop();

    // --- Sources ---
    // Throws CaptureError when the capture cannot open or start; then nothing is added.
    Uuid addSource(const AudioInputDevice& device);
    // The same source as a stored patch brings it back: added also when its capture cannot open or start
    // now, and then it waits for the health pass as a source whose device went away does, so that a
    // passing failure does not take it out of the user's patch.
    Uuid restoreSource(const AudioInputDevice& device);
    // A source fed by any input, which the caller has started: a device source without a device UID,
    // which the health pass leaves alone. Benchmarks and simulations feed the engine this way.
    Uuid addSource(const std::string& name, std::shared_ptr<MixInput> input);
    // "Test tone <whole Hz> Hz"; the frequency must be finite.
    Uuid addTone(double frequency, double levelDB);
    // Always added; without a running process (or when the tap fails) it waits for the health pass.
    Uuid addAppSource(const std::string& bundleID, const std::string& name, bool muteOriginal);
    // Throws CaptureError when the tap cannot open; then nothing is added.
    Uuid addSystemAudio(bool muteOriginal);
    // App and system sources: reopens the tap with the new flag. Throws CaptureError when the new tap
    // fails; the source then waits for the health pass.
    void setMuteOriginal(const Uuid& source, bool muteOriginal);
    void removeSource(const Uuid& source);
    void moveSource(const Uuid& source, int index);
    void setGain(const Uuid& source, double db);
    void setSourceChannels(const Uuid& source, const std::vector<int>& channels);
    void setMuted(const Uuid& source, bool muted);

    // --- Outputs ---
    // Throws CaptureError when the playback cannot open or start; then nothing is added.
    Uuid addOutput(const AudioOutputDevice& device);
    // The same output as a stored patch brings it back: added also when its playback cannot open or
    // start now, and then it waits for the health pass as an output whose device went away does.
    Uuid restoreOutput(const AudioOutputDevice& device);
    // A device output that plays into any playback: no device UID, so the health pass leaves it alone.
    // Its ring is primed with 40 ms of silence as a device's is.
    Uuid addOutput(const std::string& name, std::shared_ptr<MixPlayback> playback);
    Uuid addRecorder(const std::string& name);
    void removeOutput(const Uuid& output);
    void moveOutput(const Uuid& output, int index);
    void setOutputGain(const Uuid& output, double db);
    void setOutputChannels(const Uuid& output, const std::vector<int>& channels);
    void setOutputMuted(const Uuid& output, bool muted);

    // --- Cables ---
    // Throws CaptureError when both ends are the same device (it would feed back).
    void connect(const Uuid& source, const Uuid& output);
    // Connects every cable (source, output) at once, as a stored patch does: a cable whose ends are gone
    // or the same device is left out, and the rest connect. Returns how many were left out.
    std::size_t connect(const std::vector<std::pair<Uuid, Uuid>>& cables);
    void disconnect(const Uuid& source, const Uuid& output);

    // --- Recording (recorder outputs) ---
    // Returns the new file. Throws WavError ("Not a recorder", "Already recording", "Could not create
    // the folder …" when the folder cannot be made, the writer's errors).
    std::filesystem::path startRecording(const Uuid& output, const std::filesystem::path& folder,
                                         SampleFormat format);
    void pauseRecording(const Uuid& output);
    void resumeRecording(const Uuid& output);
    // The finished file; none for an idle recorder or an unknown id. Throws the writer's finishing
    // error, after which the recorder is idle all the same.
    //
    // A recording whose file was taken away is put back at its path, or kept in the rescue folder (or
    // the system's temporary folder) when the path cannot take it; the file returned is where it went,
    // and the problem then names the error and that file. What was recorded is copied there on the
    // engine's own thread, which stop() waits for.
    std::optional<std::filesystem::path> stopRecording(const Uuid& output);
    // Where a recording goes when it cannot be put back where it was started; the application passes
    // its default recording folder. The system's temporary folder comes after it.
    void setRescueFolder(std::filesystem::path folder);

    // --- Report ---
    // Status of everything; peaks are the maxima since the previous snapshot and are reset.
    MixSnapshot snapshot();
    // The same into a report the caller keeps from call to call: its lists and texts are reused, so a
    // steady patch allocates nothing, and the engine lock is held only while the values are copied.
    void snapshot(MixSnapshot& into);

    // --- Driving the mixer from a virtual clock (simulations and tests) ---
    // start() without the thread: whoever drives the host's virtual clock calls runPass() from its own
    // loop instead, deterministically. stop() ends it as usual.
    void startWithoutThread();
    // One pass of the mixer thread's loop body, holding the lock throughout (a loop on a virtual clock
    // wants it whole); nothing when the engine is not running.
    void runPass();

private:
    struct Source;
    struct Output;
    struct SharedSum;

    // Mixer thread (MixEngine.cpp).
    void startLocked(bool withThread);
    void workerLoop(uint64_t generation);
    // `yielding`: lets waiting operations through between blocks, and ends early when stopped meanwhile.
    void pass(uint64_t now, bool yielding);
    void finishOpenRecordings();
    void reportCopyFailure(const std::string& error);

    // Mix pass (MixEngineMixer.cpp); the lock is held.
    void mixBlock(int frames, double dt);
    // Reads a source's input and sets its ratio; false when it contributes silence this block.
    bool steer(Source& source, int frames, double dt);
    void readReached(Source& source, int frames);
    void dropSkipped(Source& source);
    void mixSource(Source& source, int frames, uint64_t now);
    void mixOutput(Output& output, int frames);
    // A shared sum's samples for this block, added up by the first output that asks.
    const float* sharedSamples(SharedSum& shared, int samples);
    // The feeds' blocks, in order, for MixBus::sum.
    const float* const* blocksOf(const std::vector<const Source*>& feeds);
    void steer(Output& output, double dt);
    void send(int frames, Output& output);
    void sendInPlace(Output& output, int most, const PlaybackRoom& room);
    void record(Output& output, int frames);

    // Attachment and the health pass (MixEngineHealth.cpp); the lock is held.
    void attach(std::shared_ptr<MixInput> input, Source& source);
    void openTap(Source& source);
    void openPlayback(Output& output, const AudioOutputDevice& device);
    void installPlayback(Output& output, std::shared_ptr<MixPlayback> playback);
    void checkDevices();
    void checkTapRates();
    void checkAppSources();
    void checkDeviceSources();
    void checkDeviceOutputs();
    static bool processTapsAvailable();
    // Attaches a started capture of the device to `source`; leaves the source without an input when the
    // capture cannot open or start.
    void tryAttach(const AudioInputDevice& device, Source& source);
    // Opens the device's playback for `output`; leaves the output without one when it cannot open or
    // start.
    void tryOpenPlayback(Output& output, const AudioOutputDevice& device);
    // Whether a device source or output is added only once its device opens, or also before.
    enum class Opening { required, mayWait };
    Uuid addDeviceSource(const AudioInputDevice& device, Opening opening);
    Uuid addDeviceOutput(const AudioOutputDevice& device, Opening opening);

    // Operations' helpers (MixEngine.cpp); the lock is held.
    Source* findSource(const Uuid& id);
    Output* findOutput(const Uuid& id);
    // Whether a cable from `source` into `output` would feed back: both ends are the same device.
    static bool feedsBack(const Source& source, const Output& output);
    // An output's sources changed only through these, so that its edition changes with them.
    void addSourceTo(Output& output, const Uuid& source);
    void removeSourceFrom(Output& output, const Uuid& source);
    std::optional<std::filesystem::path> finishRecording(Output& output);
    void status(Source& source, MixSourceStatus& into);
    void status(Output& output, MixOutputStatus& into);
    static double fillFrames(const Output& output);
    // Brings every output's list of connected sources up to date after cables or the order changed.
    void rewire();
    static float linearGain(double db);
    static std::vector<int> firstTwo(const std::vector<int>& channels);

    EngineLock lock_;
    // Puts lost recordings back away from the lock; reports a failed copy as the problem.
    RecordingCopier copier_{[this](const std::string& error) { reportCopyFailure(error); }};
    // Everything below is guarded by lock_.
    std::vector<std::shared_ptr<Source>> sources_;
    std::vector<std::shared_ptr<Output>> outputs_;
    std::optional<std::string> problem_;
    std::optional<std::filesystem::path> rescueFolder_;
    std::thread worker_;
    bool running_ = false;
    uint64_t sourcesEdition_ = 0; // the last edition given to an output's sources
    uint64_t generation_ = 0;     // tells a worker of an earlier start() that it is no longer wanted
    uint64_t clockStart_ = 0;
    int64_t framesMixed_ = 0;
    int64_t droppedFrames_ = 0; // skipped because the mixer ran late; never reset
    uint64_t lastTick_ = 0;
    uint64_t lastDeviceCheck_ = 0;
    MixBus mixBus_; // on the engine's vector level, which its resamplers use too
    std::vector<float> sourceScratch_;
    AlignedSamples sendScratch_;           // one output's resampled frames in its device's channels
    AlignedSamples sendPulled_;            // one output's resampled stereo frames, before its channel mapping
    std::vector<const float*> feedBlocks_; // the blocks one output sums, in engine order
    std::vector<SharedSum> sharedSums_;    // of feeds that several outputs share, rebuilt by rewire()
    uint64_t blocksMixed_ = 0;
};

} // namespace audiocore
