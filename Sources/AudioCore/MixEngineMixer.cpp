// The mix pass: reads every source into its resampler, mixes every output's bus and sends it on to
// its device or its recording. Runs on the mixer thread with the engine lock held; allocates only when
// a block, bus or scratch array must grow, which happens in the first blocks only.
//
// Each sample takes the fewest trips through memory: inputs are read straight into their resamplers
// (a capture's ring only as far as the block's resampling reaches, so that the resampler's buffer stays
// small and in the cache), a stereo source is resampled straight into its block with its gain, an
// output's sources are summed in registers and stored once, into the output resampler's input for a
// device (or the bus for a recorder), and a stereo device's frames are resampled straight into its
// ring's free room. Outputs that hear the very same sources add them up only once per block between
// them.
#include "MixEngine.h"

#include "MixBus.h"
#include "MixEngineRecords.h"
#include "Uptime.h"
#include "WavError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace audiocore {

namespace {

constexpr int readChunkFrames = 4096;
constexpr uint64_t dropoutGraceNanos = 2'000'000'000;

template <typename Items>
void growTo(Items& items, std::size_t count) {
    if (items.size() < count) {
        items.resize(count);
    }
}

// The most device frames that `frames` mix frames can yield: at the device's rate, as fast as the
// controller may steer it, plus the few input frames the resampler holds back between pulls. At least
// twice the block and 8, which is what a device up to twice the mix rate needs; at most 65536, so that a
// device reporting an absurd rate cannot make the pass allocate without bound.
int deviceFramesFor(int frames, const DriftController& drift) {
    const double slowest = drift.nominalRatio() * (1.0 - drift.limit());
    const double yield = std::ceil((frames + 3) / slowest);
    return std::max(2 * frames + 8, yield < 65536.0 ? static_cast<int>(yield) : 65536);
}

bool isValidChannel(int channel, int count) {
    return channel >= 0 && channel < count;
}

// The first two entries of `chosen` that are valid channels of a device with `count` channels.
struct KeptChannels {
    std::array<int, 2> channel{0, 0};
    int count = 0;
};

KeptChannels keepValid(const std::vector<int>& chosen, int count) {
    KeptChannels kept;
    for (const int c : chosen) {
        if (kept.count < 2 && isValidChannel(c, count)) {
            kept.channel[static_cast<std::size_t>(kept.count++)] = c;
        }
    }
    return kept;
}

// A source with one chosen channel hears it on both sides; with none, left 0 and right 1 (or 0).
std::pair<int, int> sourceChannels(const std::vector<int>& chosen, int count) {
    const KeptChannels kept = keepValid(chosen, count);
    if (kept.count == 2) {
        return {kept.channel[0], kept.channel[1]};
    }
    if (kept.count == 1) {
        return {kept.channel[0], kept.channel[0]};
    }
    return {0, count >= 2 ? 1 : 0};
}

// An output with one chosen channel c plays left on c and right on c + 1 (or only left when c is the
// device's last channel).
std::pair<int, int> deviceChannels(const std::vector<int>& chosen, int count) {
    const KeptChannels kept = keepValid(chosen, count);
    const int left = kept.count > 0 ? kept.channel[0] : 0;
    const int right = kept.count == 2 ? kept.channel[1] : std::min(count - 1, left + 1);
    return {left, right};
}

// Reads up to `count` frames of the input straight into the resampler, a chunk at a time; a read that
// brings fewer frames than asked has emptied the input. Returns how many it read.
int64_t readInto(Resampler& resampler, MixInput& input, int64_t count) {
    int64_t read = 0;
    while (read < count) {
        const auto chunk = static_cast<int>(std::min<int64_t>(count - read, readChunkFrames));
        const int got = std::clamp(input.read(resampler.inputSpace(chunk), chunk), 0, chunk);
        resampler.commitInput(got);
        read += got;
        if (got < chunk) {
            break;
        }
    }
    return read;
}

// Reads everything the input holds into the resampler. An input that makes its frames as they are read
// first skips what a cut back to the target would throw away, so that however late the mixer runs, a
// block makes about as many of its frames as it plays: the pass stays short and the engine lock is
// handed over often.
void readInput(MixInput& input, Resampler& resampler, double most, double target) {
    const double pending = resampler.pendingInputFrames();
    input.skipBeyond(static_cast<int64_t>(std::floor(std::max(most - pending, 0.0))),
                     static_cast<int64_t>(std::ceil(std::max(target - pending, 0.0))));
    readInto(resampler, input, std::numeric_limits<int64_t>::max());
}

} // namespace

void MixEngine::mixBlock(int frames, double dt) {
    const uint64_t now = uptimeNanos();
    ++blocksMixed_;
    // Every source's input and ratio first, then every source's resampling: the drift controllers'
    // divisions then overlap instead of each holding up its own stream.
    for (const auto& source : sources_) {
        source->steered = steer(*source, frames, dt);
    }
    for (const auto& source : sources_) {
        if (source->steered) {
            mixSource(*source, frames, now);
        }
    }
    // Every output's sum first, while the source blocks are still in the nearest cache, then the
    // resampling and copying that each output's device or recording needs.
    for (const auto& output : outputs_) {
        mixOutput(*output, frames);
    }
    // Every device output's ratio first, for the same reason as the sources'.
    for (const auto& output : outputs_) {
        if (output->playback && output->drift) {
            steer(*output, dt);
        }
    }
    for (const auto& output : outputs_) {
        if (output->playback && output->drift) {
            send(frames, *output);
        } else if (output->recordState == RecorderState::recording && output->writer) {
            record(*output, frames);
        }
    }
}

bool MixEngine::steer(Source& source, int frames, double dt) {
    const auto samples = static_cast<std::size_t>(frames) * busChannels;
    growTo(source.block, samples);
    float* block = source.block.data();
    source.waiting = 0;
    if (!source.input || !source.resampler) {
        std::fill_n(block, samples, 0.0f); // a source that stops here contributes silence
        return false;
    }
    Resampler& resampler = *source.resampler;

    // Everything the input holds counts towards the backlog each block, read at once from an input that
    // is read empty, left waiting in one that keeps its frames; the drift controller decides how fast it
    // goes. Far too much waiting is cut back to the target at once rather than resampled away for minutes
    // at 0.3 %, keeping the newest frames; before the controller has settled, a little less is far too
    // much. A source plays again after running dry only once a block finds its target and no more than
    // that.
    const double target = source.input->sampleRate() * bufferSeconds;
    const bool unsettled = !source.drift || !source.drift->smoothedFill();
    const double most = (unsettled ? 1.5 : 2.5) * target;
    const int64_t waiting = source.input->waitingFrames();
    if (waiting < 0) {
        readInput(*source.input, resampler, most, target);
    }
    source.waiting = std::max<int64_t>(waiting, 0);

    double backlog = resampler.pendingInputFrames(source.waiting);
    if (!source.primed && backlog < target) {
        std::fill_n(block, samples, 0.0f);
        return false;
    }
    if (backlog > most) {
        resampler.discard(backlog - target, source.waiting);
        dropSkipped(source);
        backlog = resampler.pendingInputFrames(source.waiting);
        if (source.drift) {
            source.drift->reset();
        }
        if (!source.primed) {
            // Far more than its pace brings, from an input that ran dry: it is catching up on what it
            // held back while it stalled, the oldest first, and more of that may still come. It stays
            // silent, keeping only the newest, until a block finds no more than its pace brings.
            std::fill_n(block, samples, 0.0f);
            return false;
        }
    }
    source.primed = true;
    resampler.setRatio(source.drift ? source.drift->ratio(backlog, dt) : 1.0);
    return true;
}

// The frames of the input that this block's resampling reads; the rest stay in the input, where they
// cost nothing until their block comes. The resampler's buffer then holds only a block's frames and
// stays in the nearest cache, where a backlog of 40 ms would cycle it through far more memory.
void MixEngine::readReached(Source& source, int frames) {
    Resampler& resampler = *source.resampler;
    source.waiting -=
        readInto(resampler, *source.input, std::min(resampler.framesShortFor(frames), source.waiting));
}

// The frames of a backlog cut back that still wait in the input are thrown away there, unread: reading
// them only to pass over them would copy seconds of audio after a stall, and while they wait they take
// the room in the capture ring that the live frames need.
void MixEngine::dropSkipped(Source& source) {
    Resampler& resampler = *source.resampler;
    const int64_t skip = std::min(resampler.skippedAhead(), source.waiting);
    if (skip > 0) {
        const int64_t skipped = std::clamp<int64_t>(source.input->dropOldest(skip), 0, skip);
        resampler.passOver(skipped);
        source.waiting -= skipped;
    }
}

void MixEngine::mixSource(Source& source, int frames, uint64_t now) {
    const auto samples = static_cast<std::size_t>(frames) * busChannels;
    float* block = source.block.data();
    Resampler& resampler = *source.resampler;
    const int ch = resampler.channels();

    // A stereo source playing its own left and right is resampled straight into its block, its gain
    // and meter in the same pass.
    const auto [left, right] = sourceChannels(source.channels, ch);
    const bool direct = ch == 2 && left == 0 && right == 1 && !source.muted;
    if (source.waiting > 0) {
        readReached(source, frames);
    }
    float* pulled = block;
    if (!direct) {
        growTo(sourceScratch_, static_cast<std::size_t>(frames) * ch);
        pulled = sourceScratch_.data();
    }
    const int produced = direct ? resampler.pullScaled(block, frames, source.gain, source.peak)
                                : resampler.pull(pulled, frames);
    if (produced < frames) {
        source.primed = false;
        if (now > source.attachedAt && now - source.attachedAt > dropoutGraceNanos) {
            source.dropouts += 1;
        }
    }
    if (source.muted) {
        std::fill_n(block, samples, 0.0f); // its input was consumed all the same
        return;
    }
    std::fill(block + 2 * produced, block + samples, 0.0f);
    if (direct) {
        return;
    }
    const float gain = source.gain;
    float peakLeft = source.peak[0];
    float peakRight = source.peak[1];
    for (int i = 0; i < produced; ++i) {
        const float l = pulled[static_cast<std::size_t>(i) * ch + left] * gain;
        const float r = pulled[static_cast<std::size_t>(i) * ch + right] * gain;
        block[2 * i] = l;
        block[2 * i + 1] = r;
        peakLeft = std::max(peakLeft, std::fabs(l));
        peakRight = std::max(peakRight, std::fabs(r));
    }
    source.peak = {peakLeft, peakRight};
}

void MixEngine::mixOutput(Output& output, int frames) {
    const int samples = frames * busChannels;
    // A device output's mix goes straight into its resampler; a recorder's (or one whose device is
    // missing) into its bus.
    const bool toDevice = output.playback && output.drift;
    float* mix = nullptr;
    if (toDevice) {
        mix = output.resampler.inputSpace(frames);
    } else {
        growTo(output.bus, static_cast<std::size_t>(samples));
        mix = output.bus.data();
    }
    const float g = output.muted ? 0.0f : output.gain;
    if (output.sharedSum >= 0) {
        const float* sum = sharedSamples(sharedSums_[static_cast<std::size_t>(output.sharedSum)], samples);
        output.peak = mixBus_.scale(sum, samples, g, mix, output.peak);
    } else {
        output.peak = mixBus_.sum(blocksOf(output.feeds), static_cast<int>(output.feeds.size()), samples, g,
                                  mix, output.peak);
    }
    if (toDevice) {
        output.resampler.commitInput(frames);
    }
}

const float* MixEngine::sharedSamples(SharedSum& shared, int samples) {
    if (shared.block != blocksMixed_) {
        growTo(shared.samples, static_cast<std::size_t>(samples));
        // Scaled by 1, which changes no sample: each output's own gain then rounds as in its own sum.
        mixBus_.sum(blocksOf(shared.feeds), static_cast<int>(shared.feeds.size()), samples, 1.0f,
                    shared.samples.data(), {0.0f, 0.0f});
        shared.block = blocksMixed_;
    }
    return shared.samples.data();
}

const float* const* MixEngine::blocksOf(const std::vector<const Source*>& feeds) {
    growTo(feedBlocks_, feeds.size());
    for (std::size_t k = 0; k < feeds.size(); ++k) {
        feedBlocks_[k] = feeds[k]->block.data();
    }
    return feedBlocks_.data();
}

void MixEngine::steer(Output& output, double dt) {
    // The controller is steered in place: nothing between here and the new ratio can fail. (A copy
    // stored back after the call would make the processor wait for its own stores to land.)
    DriftController& drift = *output.drift;
    const double target = drift.targetFrames();
    double fill = fillFrames(output);
    if (fill > 2.5 * target) {
        output.resampler.discard((fill - target) * drift.nominalRatio());
        drift.reset();
        fill = fillFrames(output);
    }
    output.resampler.setRatio(drift.ratio(fill, dt));
}

void MixEngine::send(int frames, Output& output) {
    const DriftController& drift = *output.drift;

    // Pull everything the block yields so that the audio waits in the ring, where the device can reach
    // it, rather than in the resampler. A stereo device playing left and right takes the frames as they
    // come out, made in its ring where it lends its room. Otherwise every output passes its frames
    // through the same two scratch buffers, which the ring write empties at once: they stay small and
    // in the nearest cache from one output to the next.
    const int most = deviceFramesFor(frames, drift);
    const int dc = std::max(1, output.playback->channels());
    const auto [left, right] = deviceChannels(output.channels, dc);
    const bool direct = dc == 2 && left == 0 && right == 1;
    if (direct) {
        const PlaybackRoom room = output.playback->room();
        if (room.inPlace) {
            sendInPlace(output, most, room);
            return;
        }
    }
    AlignedSamples& pulled = direct ? sendScratch_ : sendPulled_;
    growTo(pulled, static_cast<std::size_t>(most) * busChannels);
    const int produced = output.resampler.pull(pulled.data(), most);
    if (produced < 1) {
        return;
    }
    if (!direct) {
        growTo(sendScratch_, static_cast<std::size_t>(produced) * dc);
        const float* __restrict in = sendPulled_.data();
        float* __restrict out = sendScratch_.data();
        if (dc == 1) {
            for (int i = 0; i < produced; ++i) {
                out[i] = (in[2 * i] + in[2 * i + 1]) * 0.5f;
            }
        } else {
            std::fill_n(out, static_cast<std::size_t>(produced) * dc, 0.0f);
            for (int i = 0; i < produced; ++i) {
                float* frame = out + static_cast<std::size_t>(i) * dc;
                frame[right] = in[2 * i + 1];
                frame[left] = in[2 * i]; // when left and right coincide, that channel carries left
            }
        }
    }
    // Frames beyond the ring's free room are dropped; the controller sees the full ring next time.
    output.playback->write(sendScratch_.data(), produced);
}

// The frames are made straight in the ring's room, which saves copying every one of them there from a
// scratch buffer. What the block yields beyond the room is made all the same and dropped, as write()
// drops it, so that the resampler moves on just as far.
void MixEngine::sendInPlace(Output& output, int most, const PlaybackRoom& room) {
    const int first = std::min(most, room.firstFrames);
    const int second = std::min(most - first, room.secondFrames);
    const int rest = most - first - second;
    growTo(sendScratch_, static_cast<std::size_t>(rest) * busChannels);
    const int produced =
        output.resampler.pull({{room.first, first}, {room.second, second}, {sendScratch_.data(), rest}});
    output.playback->commit(std::min(produced, first + second));
}

void MixEngine::record(Output& output, int frames) {
    try {
        output.writer->append(output.bus.data(), frames);
        output.recordedFrames += frames;
    } catch (const WavError& error) {
        // The writer keeps the file valid up to the last good block; resuming tries again.
        output.recordState = RecorderState::paused;
        problem_ = "Recording paused: " + error.description();
    }
}

} // namespace audiocore
