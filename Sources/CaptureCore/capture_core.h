// The capture ring: a single-producer, single-consumer queue of interleaved 32-bit float frames, filled
// on the platform's real-time thread by the input callback of an input unit or by the I/O procedure of a
// tap aggregate device, and drained by the mixer thread.
//
// Threads: create, set_unit and destroy run on a control thread while no callback runs for the ring.
// cc_input_proc and cc_device_ioproc are the producer (one of them per ring); cc_ring_read, cc_ring_skip
// and cc_ring_queued are the consumer's. The callbacks allocate nothing, take no lock and make no system
// call.
#pragma once

#include <AudioToolbox/AUComponent.h>
#include <CoreAudio/CoreAudioTypes.h>

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cc_capture cc_capture;

// A new, empty ring of `capacity` frames whose input callback accepts blocks of up to `max_frames`
// frames. Null when channels or max_frames is 0, capacity < max_frames, or memory runs out.
cc_capture* cc_capture_create(uint32_t channels, uint32_t max_frames, uint64_t capacity);

// Frees everything the ring owns. Null is ignored. Only after the callback can no longer run.
void cc_capture_destroy(cc_capture* capture);

// The unit that cc_input_proc renders from. Called once, before the callback is installed.
void cc_capture_set_unit(cc_capture* capture, AudioUnit unit);

// Input callback of an input unit; inRefCon is the ring. Renders the block from the unit and queues it
// whole, or drops it whole when it is too large or the ring lacks room. Returns the render status.
OSStatus cc_input_proc(void* inRefCon, AudioUnitRenderActionFlags* ioActionFlags,
                       const AudioTimeStamp* inTimeStamp, UInt32 inBusNumber, UInt32 inNumberFrames,
                       AudioBufferList* ioData) TOLVI_NONBLOCKING;

// I/O procedure of a tap aggregate device; inClientData is the ring. Silences the output and queues the
// input block whole, or drops it whole when the ring lacks room. Always returns 0.
OSStatus cc_device_ioproc(AudioObjectID inDevice, const AudioTimeStamp* inNow,
                          const AudioBufferList* inInputData, const AudioTimeStamp* inInputTime,
                          AudioBufferList* outOutputData, const AudioTimeStamp* inOutputTime,
                          void* inClientData) TOLVI_NONBLOCKING;

// Consumer side: copies up to max_frames queued frames, interleaved, into dst; returns the count.
uint64_t cc_ring_read(cc_capture* capture, float* dst, uint64_t max_frames) TOLVI_NONBLOCKING;

// Consumer side: throws away up to max_frames of the oldest queued frames unread, which frees their room
// for the producer; returns the count.
uint64_t cc_ring_skip(cc_capture* capture, uint64_t max_frames) TOLVI_NONBLOCKING;

// Consumer side: how many frames are queued; a read right after it gets at least these.
uint64_t cc_ring_queued(const cc_capture* capture) TOLVI_NONBLOCKING;

#ifdef __cplusplus
}
#endif
