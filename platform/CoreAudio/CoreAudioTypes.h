// Basic value types of the audio platform, shared by the engine, the real-time core, the host and the
// driver. Plain C so that the real-time core keeps a C interface.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t OSStatus;
typedef uint8_t Boolean;
typedef uint8_t UInt8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;

enum { noErr = 0 };

// Marks a function that runs on a real-time audio thread: it allocates nothing, takes no lock and makes
// no blocking call. clang 20 and newer check calls inside such functions at compile time, and
// RealtimeSanitizer checks what they do at run time.
#if defined(__cplusplus) && defined(__clang__) && __clang_major__ >= 20
#define TOLVI_NONBLOCKING [[clang::nonblocking]]
#else
#define TOLVI_NONBLOCKING
#endif

// Four-character codes are written as multi-character literals ('dev#'), which GCC and clang both
// evaluate big-endian, as the platform does; the project builds with -Wno-multichar.

// One buffer of interleaved samples: mNumberChannels samples per frame, mDataByteSize bytes at mData.
typedef struct AudioBuffer {
    UInt32 mNumberChannels;
    UInt32 mDataByteSize;
    void* mData;
} AudioBuffer;

// A count of buffers followed by that many buffers. Declared with one buffer; larger lists are
// allocated with room for mNumberBuffers entries.
typedef struct AudioBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[1];
} AudioBufferList;

// Bytes needed for a buffer list with the given number of buffers.
#define TOLVI_AUDIO_BUFFER_LIST_SIZE(n)                                                                      \
    (sizeof(AudioBufferList) - sizeof(AudioBuffer) + (size_t)(n) * sizeof(AudioBuffer))

enum {
    kAudioTimeStampSampleTimeValid = 1u << 0,
    kAudioTimeStampHostTimeValid = 1u << 1,
    kAudioTimeStampRateScalarValid = 1u << 2,
};

// When a block of audio happens: its sample time on the device clock and the host time (nanoseconds of
// the uptime clock on this platform).
typedef struct AudioTimeStamp {
    Float64 mSampleTime;
    UInt64 mHostTime;
    Float64 mRateScalar;
    UInt64 mWordClockTime;
    UInt32 mFlags;
    UInt32 mReserved;
} AudioTimeStamp;

enum {
    kAudioFormatLinearPCM = 'lpcm',
};

enum {
    kAudioFormatFlagIsFloat = 1u << 0,
    kAudioFormatFlagIsBigEndian = 1u << 1,
    kAudioFormatFlagIsSignedInteger = 1u << 2,
    kAudioFormatFlagIsPacked = 1u << 3,
    kAudioFormatFlagIsNonInterleaved = 1u << 5,
};

// Describes linear PCM audio: rate, encoding flags and the layout of packets, frames and channels.
typedef struct AudioStreamBasicDescription {
    Float64 mSampleRate;
    UInt32 mFormatID;
    UInt32 mFormatFlags;
    UInt32 mBytesPerPacket;
    UInt32 mFramesPerPacket;
    UInt32 mBytesPerFrame;
    UInt32 mChannelsPerFrame;
    UInt32 mBitsPerChannel;
    UInt32 mReserved;
} AudioStreamBasicDescription;

typedef UInt32 AudioObjectID;
typedef AudioObjectID AudioDeviceID;

// The I/O procedure of a device: called on the device's real-time thread once per I/O cycle.
typedef OSStatus (*AudioDeviceIOProc)(AudioObjectID inDevice, const AudioTimeStamp* inNow,
                                      const AudioBufferList* inInputData, const AudioTimeStamp* inInputTime,
                                      AudioBufferList* outOutputData, const AudioTimeStamp* inOutputTime,
                                      void* inClientData);
typedef AudioDeviceIOProc AudioDeviceIOProcID;

#ifdef __cplusplus
}
#endif
