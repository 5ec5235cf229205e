// The playback ring: a single-producer, single-consumer queue of interleaved 32-bit float frames, filled
// by the mixer thread and drained on the platform's real-time thread by the render callback of an
// output unit.
//
// Threads: create and destroy run on a control thread while no callback runs for the ring.
// cc_playback_write, cc_playback_reserve and cc_playback_commit are the producer (the mixer thread);
// cc_output_proc is the consumer. cc_playback_fill and cc_playback_underruns may be called from any thread;
// their results are snapshots.
#pragma once

#include <AudioToolbox/AUComponent.h>
#include <CoreAudio/CoreAudioTypes.h>

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cc_playback cc_playback;

// A new ring of `capacity` frames holding silence. Null when channels or capacity is 0 or memory runs out.
cc_playback* cc_playback_create(uint32_t channels, uint64_t capacity);

// Frees the ring. Null is ignored. Only after the render callback can no longer run.
void cc_playback_destroy(cc_playback* playback);

// Render callback of an output unit; inRefCon is the ring. Plays queued frames into the non-interleaved
// buffers of ioData, zeros for whatever is missing, and counts one underrun per call that ran short.
OSStatus cc_output_proc(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                        const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                        AudioBufferList* ioData) TOLVI_NONBLOCKING;

// Producer side: queues as many of `frames` interleaved frames from src as there is room for; returns
// the count queued.
uint64_t cc_playback_write(cc_playback* playback, const float* src, uint64_t frames) TOLVI_NONBLOCKING;

// The free room of the ring, for a producer that makes its frames in place rather than copying them in:
// at most two runs of interleaved frames in ring order, the second empty unless the room wraps round
// the ring's end. Its frames are queued only by cc_playback_commit.
typedef struct cc_playback_room {
    float* first;
    uint64_t first_frames;
    float* second;
    uint64_t second_frames;
} cc_playback_room;
cc_playback_room cc_playback_reserve(cc_playback* playback) TOLVI_NONBLOCKING;

// Producer side: queues the first `frames` frames of the room the last cc_playback_reserve returned, at
// most as many as are free; returns the count queued.
uint64_t cc_playback_commit(cc_playback* playback, uint64_t frames) TOLVI_NONBLOCKING;

// Frames queued and not yet played.
uint64_t cc_playback_fill(const cc_playback* playback) TOLVI_NONBLOCKING;

// Render calls that found fewer frames queued than they asked for.
uint64_t cc_playback_underruns(const cc_playback* playback) TOLVI_NONBLOCKING;

#ifdef __cplusplus
}
#endif
