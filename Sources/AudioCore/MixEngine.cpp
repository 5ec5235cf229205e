/*
 * Runs the mix. Sources and outputs live in shared_ptr lists guarded by lock_, which every public
 * call takes. A pass turns elapsed uptime into frames due at mixRate and mixes them in blocks of
 * up to 256. Cables are source IDs in each output's set, and rewire() turns them into feeds: raw
 * Source pointers in sources_ order, with outputs of equal feeds grouped into shared sums.
 * Recorders own a WavWriter whose copies of lost files go to copier_, which stop() finishes
 * outside the lock.
 */
#include "MixEngine.h"

#include "AudioDevices.h"
#include "CaptureError.h"
#include "MixEngineRecords.h"
#include "RecordingEngine.h"
#include "ToneInput.h"
#include "Uptime.h"
#include "WavError.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>

namespace audiocore {

namespace {

// For example, a pass that finds 10000 frames due skips 400 of them, counts them in droppedFrames_
// and mixes the other 9600.
constexpr int64_t maxCatchUpFrames = 9600; // 0.2 s: an older backlog is skipped, never mixed
// At this size, 9600 pending frames become 37 blocks of 256 and one block of 128.
constexpr int maxBlockFrames = 256;        // frames per mix block
// Half a second of uptime passes between checkDevices() calls.
constexpr uint64_t deviceCheckNanos = 500'000'000;
// The worker sleeps without the lock, so other calls can get in between passes.
constexpr auto passSleep = std::chrono::milliseconds(3);

// Takes the record out and reinserts it at `index` among the rest, clamped. With three records,
// index 10 puts it last and -1 puts it first. An unknown id changes nothing.
template <typename Record>
void moveRecord(std::vector<std::shared_ptr<Record>>& records, const Uuid& id, int index) {
    const auto it = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r->id == id; });
    if (it == records.end()) {
        return;
    }
    std::shared_ptr<Record> record = *it;
    records.erase(it);
    const int count = static_cast<int>(records.size());
    records.insert(records.begin() + std::clamp(index, 0, count), std::move(record));
}

// Names the mixer thread and raises its priority as far as the process may; a refusal leaves it at
// the normal priority, which only costs headroom.
void configureMixerThread(std::thread& thread) {
    // This only names the thread; the mixer thread raises its own priority in workerLoop.
    pthread_setname_np(thread.native_handle(), "TOLVI mixer");
}

// The mixer thread calls this on itself, so gettid() names that thread. The result is ignored.
void raiseOwnPriority() {
    // Lowering the nice value needs a privilege that a desktop process usually lacks; that is fine.
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -10);
}

} // namespace

// MixBus narrows the requested level to what the processor runs, and each output is built on that
// same level.
MixEngine::MixEngine(SimdLevel simd)
    : mixBus_(simd) {}

MixEngine::~MixEngine() {
    stop();
}

// --- Mixer thread ---

void MixEngine::start() {
    std::scoped_lock guard(lock_);
    startLocked(true);
}

void MixEngine::startWithoutThread() {
    std::scoped_lock guard(lock_);
    startLocked(false);
}

// A second start while running does nothing. Each start resets the clock to now with no frames
// mixed, so the first pass mixes only what is due from here. It also bumps generation_, so a
// worker from an earlier start, even a detached one, leaves its loop.
void MixEngine::startLocked(bool withThread) {
    if (running_) {
        return;
    }
    running_ = true;
    const uint64_t now = uptimeNanos();
    clockStart_ = now;
    lastTick_ = now;
    framesMixed_ = 0;
    ++generation_;
    if (!withThread) {
        return;
    }
    // Should the thread fail to start, running_ is undone before the exception propagates, so a
    // later start() can try again.
    try {
        worker_ = std::thread([this, generation = generation_] { workerLoop(generation); });
    } catch (const std::system_error&) {
        running_ = false;
        throw;
    }
    configureMixerThread(worker_);
}

void MixEngine::stop() {
    std::thread worker;
    {
        std::scoped_lock guard(lock_);
        running_ = false;
        worker = std::move(worker_);
    }
    // The worker needs the lock to notice the flag, so wait for it without holding the lock.
    if (worker.joinable()) {
        // A thread cannot join itself. When stop() runs on the mixer thread, that thread is
        // detached instead, and its loop ends on the cleared flag.
        if (worker.get_id() == std::this_thread::get_id()) {
            worker.detach();
        } else {
            worker.join();
        }
    }
    {
        std::scoped_lock guard(lock_);
        // Recordings are finished only once no other thread runs passes, so no block is written
        // into a writer being closed.
        finishOpenRecordings();
    }
    // What was recorded into lost files is safe only once it is copied out of them.
    copier_.finish();
}

// The loop runs while running_ holds and generation_ is still the one this thread was started for.
// The lock is held for each pass and released for the sleep.
void MixEngine::workerLoop(uint64_t generation) {
    raiseOwnPriority();
    std::unique_lock guard(lock_);
    while (running_ && generation_ == generation) {
        pass(uptimeNanos(), true);
        guard.unlock();
        std::this_thread::sleep_for(passSleep);
        guard.lock();
    }
}

// Used after startWithoutThread(): the caller drives the mix, one pass per call, and calls while
// stopped do nothing.
void MixEngine::runPass() {
    std::scoped_lock guard(lock_);
    if (running_) {
        pass(uptimeNanos(), false);
    }
}

void MixEngine::pass(uint64_t now, bool yielding) {
    // Seconds since the previous pass, or 0 when the clock has not moved forward. It is handed to
    // mixBlock for every block of this pass.
    const double dt = now > lastTick_ ? static_cast<double>(now - lastTick_) / 1e9 : 0.0;
    lastTick_ = now;
    const uint64_t elapsed = now > clockStart_ ? now - clockStart_ : 0;
    // Elapsed seconds times mixRate, rounded down; pending is what is due and not yet mixed.
    const auto due = static_cast<int64_t>(std::floor(static_cast<double>(elapsed) / 1e9 * mixRate));
    int64_t pending = due - framesMixed_;
    if (pending > maxCatchUpFrames) {
        // Too late to be worth hearing: skipped, and counted, rather than mixed ever further behind.
        droppedFrames_ += pending - maxCatchUpFrames;
        framesMixed_ += pending - maxCatchUpFrames;
        pending = maxCatchUpFrames;
    }
    // Remembered so that, after yielding the lock, a restart can be told apart from this thread's
    // own run.
    const uint64_t generation = generation_;
    while (pending > 0) {
        const int n = static_cast<int>(std::min<int64_t>(pending, maxBlockFrames));
        mixBlock(n, dt);
        framesMixed_ += n;
        pending -= n;
        if (yielding && pending > 0) {
            // Other calls may have run here, so running_ and generation_ are read again before the
            // next block.
            lock_.yieldToWaiters();
            if (!running_ || generation_ != generation) {
                return; // stopped meanwhile: stop() waits for this thread
            }
        }
    }
    // checkDevices() runs once more than half a second of uptime has passed since the last check.
    if (now - lastDeviceCheck_ > deviceCheckNanos) {
        lastDeviceCheck_ = now;
        checkDevices();
    }
}

void MixEngine::reportCopyFailure(const std::string& error) {
    std::scoped_lock guard(lock_);
    problem_ = error;
}

// Each open recorder is finished in turn; a writer that throws while finishing does not keep the
// rest from being finished.
void MixEngine::finishOpenRecordings() {
    for (const auto& output : outputs_) {
        if (output->recordState == RecorderState::idle) {
            continue;
        }
        try {
            finishRecording(*output);
        } catch (const WavError&) {
            // The writer closed the file all the same; the header keeps its last good sizes.
        }
    }
}

// --- Sources ---

Uuid MixEngine::addTone(double frequency, double levelDB) {
    std::scoped_lock guard(lock_);
    auto source = std::make_shared<Source>();
    source->kind = MixSourceKind::tone;
    // The frequency is truncated for the name: 440.7 Hz becomes "Test tone 440 Hz".
    source->name = "Test tone " + std::to_string(static_cast<long long>(std::trunc(frequency))) + " Hz";
    auto tone = std::make_shared<ToneInput>(frequency, levelDB);
    tone->start();
    attach(std::move(tone), *source);
    sources_.push_back(source);
    return source->id;
}

Uuid MixEngine::addSource(const std::string& name, std::shared_ptr<MixInput> input) {
    std::scoped_lock guard(lock_);
    auto source = std::make_shared<Source>();
    source->name = name;
    // No output has this new id among its cables yet, so there is nothing to rewire.
    attach(std::move(input), *source);
    sources_.push_back(source);
    return source->id;
}

void MixEngine::removeSource(const Uuid& id) {
    std::scoped_lock guard(lock_);
    const auto it =
        std::find_if(sources_.begin(), sources_.end(), [&](const auto& s) { return s->id == id; });
    if (it == sources_.end()) {
        return;
    }
    // The input is closed first. Then the id leaves every output's cables, and rewire() drops the
    // raw pointer from every feed list, where it would otherwise outlive the record.
    if ((*it)->input) {
        (*it)->input->close();
    }
    sources_.erase(it);
    for (const auto& output : outputs_) {
        removeSourceFrom(*output, id);
    }
    rewire();
}

void MixEngine::moveSource(const Uuid& id, int index) {
    std::scoped_lock guard(lock_);
    moveRecord(sources_, id, index);
    // Feeds follow sources_ order, so a move changes the order in which blocks are summed, and
    // with it the float rounding.
    rewire();
}

void MixEngine::setGain(const Uuid& id, double db) {
    std::scoped_lock guard(lock_);
    if (Source* source = findSource(id)) {
        source->gainDB = db;
        // The gain is kept in dB for the report and as a linear factor for the mix.
        source->gain = linearGain(db);
    }
}

void MixEngine::setSourceChannels(const Uuid& id, const std::vector<int>& channels) {
    std::scoped_lock guard(lock_);
    if (Source* source = findSource(id)) {
        source->channels = firstTwo(channels);
    }
}

void MixEngine::setMuted(const Uuid& id, bool muted) {
    std::scoped_lock guard(lock_);
    if (Source* source = findSource(id)) {
        source->muted = muted;
    }
}

// --- Outputs ---

Uuid MixEngine::addRecorder(const std::string& name) {
    std::scoped_lock guard(lock_);
    // Each output gets its own bus on the engine's SIMD level.
    auto output = std::make_shared<Output>(mixBus_.simd());
    output->kind = MixOutputKind::recorder;
    output->name = name;
    outputs_.push_back(output);
    return output->id;
}

Uuid MixEngine::addOutput(const std::string& name, std::shared_ptr<MixPlayback> playback) {
    std::scoped_lock guard(lock_);
    auto output = std::make_shared<Output>(mixBus_.simd());
    output->name = name;
    installPlayback(*output, std::move(playback));
    outputs_.push_back(output);
    return output->id;
}

void MixEngine::removeOutput(const Uuid& id) {
    std::scoped_lock guard(lock_);
    const auto it =
        std::find_if(outputs_.begin(), outputs_.end(), [&](const auto& o) { return o->id == id; });
    if (it == outputs_.end()) {
        return;
    }
    Output& output = **it;
    if (output.playback) {
        output.playback->close();
    }
    try {
        finishRecording(output);
    } catch (const WavError&) {
        // Removing the recorder must not fail; the writer closed the file all the same.
    }
    outputs_.erase(it);
}

void MixEngine::moveOutput(const Uuid& id, int index) {
    std::scoped_lock guard(lock_);
    moveRecord(outputs_, id, index);
}

void MixEngine::setOutputGain(const Uuid& id, double db) {
    std::scoped_lock guard(lock_);
    if (Output* output = findOutput(id)) {
        output->gainDB = db;
        output->gain = linearGain(db);
    }
}

void MixEngine::setOutputChannels(const Uuid& id, const std::vector<int>& channels) {
    std::scoped_lock guard(lock_);
    if (Output* output = findOutput(id)) {
        output->channels = firstTwo(channels);
    }
}

void MixEngine::setOutputMuted(const Uuid& id, bool muted) {
    std::scoped_lock guard(lock_);
    if (Output* output = findOutput(id)) {
        output->muted = muted;
    }
}

// --- Cables ---

void MixEngine::connect(const Uuid& sourceID, const Uuid& outputID) {
    std::scoped_lock guard(lock_);
    Source* source = findSource(sourceID);
    Output* output = findOutput(outputID);
    if (source == nullptr || output == nullptr) {
        return;
    }
    // A source and an output on the same device would send the output back into its own input.
    if (feedsBack(*source, *output)) {
        throw CaptureError(source->name + " cannot be sent into itself: it would feed back");
    }
    addSourceTo(*output, sourceID);
    rewire();
}

// Missing IDs and feedback pairs are counted as refused instead of throwing. A cable already
// present is not counted and changes nothing.
std::size_t MixEngine::connect(const std::vector<std::pair<Uuid, Uuid>>& cables) {
    std::scoped_lock guard(lock_);
    std::size_t refused = 0;
    for (const auto& [sourceID, outputID] : cables) {
        Source* source = findSource(sourceID);
        Output* output = findOutput(outputID);
        if (source == nullptr || output == nullptr || feedsBack(*source, *output)) {
            ++refused;
        } else {
            addSourceTo(*output, sourceID);
        }
    }
    // Once for all of them: rewiring looks at every source of every output.
    rewire();
    return refused;
}

bool MixEngine::feedsBack(const Source& source, const Output& output) {
    // Both device UIDs must be present and equal, so a source or output without a device never
    // feeds back.
    return source.deviceUID && output.deviceUID && *source.deviceUID == *output.deviceUID;
}

void MixEngine::addSourceTo(Output& output, const Uuid& source) {
    // The edition moves only on a real change, so status() can skip comparing the sets; a
    // duplicate cable leaves it as it was.
    if (output.sources.insert(source).second) {
        output.sourcesEdition = ++sourcesEdition_;
    }
}

void MixEngine::removeSourceFrom(Output& output, const Uuid& source) {
    if (output.sources.erase(source) != 0) {
        output.sourcesEdition = ++sourcesEdition_;
    }
}

void MixEngine::disconnect(const Uuid& sourceID, const Uuid& outputID) {
    std::scoped_lock guard(lock_);
    if (Output* output = findOutput(outputID)) {
        removeSourceFrom(*output, sourceID);
        rewire();
    }
}

// --- Recording ---

std::filesystem::path MixEngine::startRecording(const Uuid& id, const std::filesystem::path& folder,
                                                SampleFormat format) {
    std::scoped_lock guard(lock_);
    Output* output = findOutput(id);
    if (output == nullptr || output->kind != MixOutputKind::recorder) {
        throw WavError("Not a recorder");
    }
    if (output->recordState != RecorderState::idle) {
        throw WavError("Already recording");
    }
    std::error_code error;
    if (folder.native().find('\0') != std::string::npos) {
        // The system would read the path only up to the NUL byte and work on another folder.
        error = std::make_error_code(std::errc::invalid_argument);
    } else {
        std::filesystem::create_directories(folder, error);
    }
    if (error) {
        throw WavError("Could not create the folder " + WavError::path(folder) + ": " + error.message());
    }
    const std::string name = RecordingEngine::defaultName(std::chrono::system_clock::now());
    const std::filesystem::path file = RecordingEngine::uniqueURL(folder, name);
    auto writer = std::make_unique<WavWriter>(file, static_cast<int64_t>(mixRate), busChannels, format);
    // Putting a lost recording back copies the whole of it: never under the lock.
    writer->setCopyRunner([this](FileCopy copy) { copier_.add(std::move(copy)); });
    // The configured rescue folder, when set, comes before the temporary folder in the list.
    std::vector<std::filesystem::path> rescueFolders;
    if (rescueFolder_) {
        rescueFolders.push_back(*rescueFolder_);
    }
    rescueFolders.push_back(WavWriter::temporaryFolder());
    writer->setRescueFolders(std::move(rescueFolders));
    output->writer = std::move(writer);
    // The frame counter starts from 0 for each new recording.
    output->recordedFrames = 0;
    output->recordState = RecorderState::recording;
    return file;
}

void MixEngine::pauseRecording(const Uuid& id) {
    std::scoped_lock guard(lock_);
    Output* output = findOutput(id);
    // Pause and resume only switch between recording and paused. From idle, or into the state it
    // already has, nothing changes.
    if (output != nullptr && output->recordState == RecorderState::recording) {
        output->recordState = RecorderState::paused;
    }
}

void MixEngine::resumeRecording(const Uuid& id) {
    std::scoped_lock guard(lock_);
    Output* output = findOutput(id);
    if (output != nullptr && output->recordState == RecorderState::paused) {
        output->recordState = RecorderState::recording;
    }
}

std::optional<std::filesystem::path> MixEngine::stopRecording(const Uuid& id) {
    std::scoped_lock guard(lock_);
    Output* output = findOutput(id);
    if (output == nullptr) {
        return std::nullopt;
    }
    return finishRecording(*output);
}

std::optional<std::filesystem::path> MixEngine::finishRecording(Output& output) {
    if (output.recordState == RecorderState::idle) {
        return std::nullopt;
    }
    // Idle is set and the writer taken before finish(). An exception from finish() therefore still
    // leaves the output idle and the writer destroyed on the way out.
    output.recordState = RecorderState::idle;
    std::unique_ptr<WavWriter> writer = std::move(output.writer);
    if (!writer) {
        return std::nullopt;
    }
    writer->finish();
    if (const auto& reason = writer->keptElsewhere()) {
        // The error that ended the recording, and where it is: this replaces the older problem that
        // said the file was lost.
        problem_ = *reason + ". What was recorded is saved as " + WavError::path(writer->url()) + ".";
    }
    return writer->url();
}

void MixEngine::setRescueFolder(std::filesystem::path folder) {
    std::scoped_lock guard(lock_);
    rescueFolder_ = std::move(folder);
}

// --- Report ---

MixSnapshot MixEngine::snapshot() {
    MixSnapshot report;
    snapshot(report);
    return report;
}

namespace {

// Copies only what changed: an equal text, list or set is left as it is, and an unequal one is
// assigned into the storage it already has. A steady report then allocates nothing.
template <typename Value>
void keep(Value& into, const Value& from) {
    if (!(into == from)) {
        into = from;
    }
}

} // namespace

void MixEngine::snapshot(MixSnapshot& into) {
    std::scoped_lock guard(lock_);
    // The snapshot is filled in place, so a caller that keeps one MixSnapshot reuses its storage
    // each time.
    into.running = running_;
    // Resizing keeps the records that are already there, with their texts and lists.
    into.sources.resize(sources_.size());
    for (std::size_t k = 0; k < sources_.size(); ++k) {
        status(*sources_[k], into.sources[k]);
    }
    into.outputs.resize(outputs_.size());
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        status(*outputs_[k], into.outputs[k]);
    }
    keep(into.problem, problem_);
    into.droppedFrames = droppedFrames_;
}

namespace {

// A drift controller's smoothed fill in milliseconds of its stream's rate; 0 until it has measured.
double smoothedMS(const std::optional<DriftController>& drift, double rate) {
    // For example, a smoothed fill of 480 frames at 48000 Hz reports 10 ms, and a zero rate
    // reports 0.
    return drift && drift->smoothedFill() && rate > 0 ? *drift->smoothedFill() / rate * 1000.0 : 0.0;
}

} // namespace

void MixEngine::status(Source& source, MixSourceStatus& s) {
    s.id = source.id;
    keep(s.name, source.name);
    s.kind = source.kind;
    keep(s.deviceUID, source.deviceUID);
    keep(s.bundleID, source.bundleID);
    s.muteOriginal = source.muteOriginal;
    s.deviceChannels = source.input ? source.input->channels() : 0;
    s.sampleRate = source.input ? source.input->sampleRate() : 0.0;
    keep(s.channels, source.channels);
    s.gainDB = source.gainDB;
    s.muted = source.muted;
    // Peaks are handed over and reset, so each report shows the largest sample since the previous
    // report.
    s.peak = source.peak;
    source.peak = {0.0f, 0.0f};
    s.connected = source.input != nullptr;
    s.dropouts = source.dropouts;
    s.latencyMS = 0.0;
    if (source.input && source.resampler) {
        // Latency is the resampler's pending input over the device rate: 96 frames at 48000 Hz is
        // 2 ms.
        s.latencyMS =
            source.resampler->pendingInputFrames(source.waiting) / source.input->sampleRate() * 1000.0;
    }
    s.driftPPM = source.drift ? source.drift->driftPPM() : 0.0;
    s.smoothedLatencyMS = source.input ? smoothedMS(source.drift, source.input->sampleRate()) : 0.0;
}

void MixEngine::status(Output& output, MixOutputStatus& s) {
    s.id = output.id;
    keep(s.name, output.name);
    s.kind = output.kind;
    keep(s.deviceUID, output.deviceUID);
    s.isVirtualMic = output.deviceUID && output.deviceUID->starts_with(AudioDevices::bridgeUID);
    s.deviceChannels = output.playback ? output.playback->channels() : 0;
    s.sampleRate = output.playback ? output.playback->sampleRate() : 0.0;
    keep(s.channels, output.channels);
    s.gainDB = output.gainDB;
    s.muted = output.muted;
    // By edition: comparing hundreds of sources 30 times a second costs more than anything else here.
    if (s.sourcesEdition == 0 || s.sourcesEdition != output.sourcesEdition) {
        keep(s.sources, output.sources);
        s.sourcesEdition = output.sourcesEdition;
    }
    s.peak = output.peak;
    output.peak = {0.0f, 0.0f};
    // A recorder counts as connected without any device.
    s.connected = output.playback != nullptr || output.kind == MixOutputKind::recorder;
    s.underruns = 0;
    s.latencyMS = 0.0;
    if (output.playback) {
        s.underruns = output.playback->underruns();
        s.latencyMS = fillFrames(output) / output.playback->sampleRate() * 1000.0;
    }
    s.driftPPM = output.drift ? output.drift->driftPPM() : 0.0;
    s.smoothedLatencyMS = output.playback ? smoothedMS(output.drift, output.playback->sampleRate()) : 0.0;
    s.recording = output.recordState;
    s.recordedSeconds = static_cast<double>(output.recordedFrames) / mixRate;
    if (output.writer) {
        // The path is compared first, so an unchanged one is not copied again.
        if (!s.recordingFile || s.recordingFile->native() != output.writer->url().native()) {
            s.recordingFile = output.writer->url();
        }
    } else {
        s.recordingFile.reset();
    }
}

// --- Helpers ---

MixEngine::Source* MixEngine::findSource(const Uuid& id) {
    for (const auto& source : sources_) {
        if (source->id == id) {
            return source.get();
        }
    }
    return nullptr;
}

MixEngine::Output* MixEngine::findOutput(const Uuid& id) {
    for (const auto& output : outputs_) {
        if (output->id == id) {
            return output.get();
        }
    }
    return nullptr;
}

// Feeds are listed in sources_ order, not cable order, and every sharedSum is reset to -1 before
// grouping.
void MixEngine::rewire() {
    for (const auto& output : outputs_) {
        output->feeds.clear();
        for (const auto& source : sources_) {
            if (output->sources.contains(source->id)) {
                output->feeds.push_back(source.get());
            }
        }
        output->sharedSum = -1;
    }
    // Outputs with the same feeds in the same order (every source into every output, say) share one sum.
    std::size_t shared = 0;
    for (auto first = outputs_.begin(); first != outputs_.end(); ++first) {
        Output& output = **first;
        // Outputs with no feeds never share, and one already placed in an earlier group is
        // skipped.
        if (output.feeds.empty() || output.sharedSum >= 0) {
            continue;
        }
        for (auto other = std::next(first); other != outputs_.end(); ++other) {
            // For example, with outputs A, B and C where A and C have the same feeds, A and C get
            // sum 0. B stays -1 unless a later output matches it.
            if ((*other)->feeds == output.feeds) {
                (*other)->sharedSum = static_cast<int>(shared);
                output.sharedSum = static_cast<int>(shared);
            }
        }
        if (output.sharedSum >= 0) {
            // Existing entries are reused and grown only when needed. Each group's block counter
            // restarts at 0, and the resize afterwards drops groups that are no longer formed.
            if (sharedSums_.size() <= shared) {
                sharedSums_.emplace_back();
            }
            sharedSums_[shared].feeds = output.feeds;
            sharedSums_[shared].block = 0;
            ++shared;
        }
    }
    sharedSums_.resize(shared);
}

double MixEngine::fillFrames(const Output& output) {
    if (!output.playback || !output.drift) {
        return 0.0;
    }
    // Frames still to play are those in the device ring plus the resampler backlog converted to
    // output frames by the nominal ratio. The ratio is held at 0.0001 or more so the division
    // never uses zero.
    const double ring = static_cast<double>(output.playback->queuedFrames());
    const double backlog = std::max(0.0, output.resampler.pendingInputFrames());
    return ring + backlog / std::max(output.drift->nominalRatio(), 0.0001);
}

float MixEngine::linearGain(double db) {
    // -60 dB and below is silence. Otherwise, for example, -6 dB gives 10^(-0.3), about 0.501.
    if (db <= -60.0) {
        return 0.0f;
    }
    return static_cast<float>(std::pow(10.0, db / 20.0));
}

std::vector<int> MixEngine::firstTwo(const std::vector<int>& channels) {
    // At most the first two channels are kept: {3, 4, 5} becomes {3, 4}, {7} stays {7}, and an
    // empty list stays empty.
    return {channels.begin(),
            channels.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(2, channels.size()))};
}

} // namespace audiocore
