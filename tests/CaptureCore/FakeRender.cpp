/*
 * Defines AudioUnitRender for the tests. It counts each call and returns the unit's status when
 * that is set. Otherwise it can repoint each buffer at the unit's own memory, fills it with the
 * frame and channel pattern, nulls the channels marked in noDataChannels, and advances the unit's
 * stream position.
 */
#include "FakeRender.h"

// Marked nonblocking like the platform's render: under RealtimeSanitizer it runs inside the callback's
// real-time context, so it must allocate nothing itself.
extern "C" OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* /*ioActionFlags*/,
                                    const AudioTimeStamp* /*inTimeStamp*/, UInt32 /*inOutputBusNumber*/,
                                    UInt32 inNumberFrames, AudioBufferList* ioData) TOLVI_NONBLOCKING {
    // AudioUnit points to OpaqueAudioComponentInstance, which FakeRender.h defines as FakeUnit, so
    // no cast is needed.
    FakeUnit* unit = inUnit;
    ++unit->renderCalls;
    if (unit->status != 0) {
        return unit->status;
    }
    unit->lastByteSize = ioData->mBuffers[0].mDataByteSize;
    for (UInt32 c = 0; c < ioData->mNumberBuffers; ++c) {
        // True when the caller passes back the pointer an earlier render substituted instead of
        // its own buffer.
        if (unit->redirectedTo && ioData->mBuffers[c].mData ==
                                      unit->redirectedTo + static_cast<uint64_t>(c) * unit->ownMemoryFrames) {
            unit->sawStalePointer = true;
        }
        if (unit->ownMemory) {
            ioData->mBuffers[c].mData = unit->ownMemory + static_cast<uint64_t>(c) * unit->ownMemoryFrames;
        }
        float* out = static_cast<float*>(ioData->mBuffers[c].mData);
        for (UInt32 j = 0; j < inNumberFrames; ++j) {
            out[j] = patternSample(unit->nextFrame + j, c);
        }
        // The pattern is written before the pointer is nulled; the mask has only 32 bits.
        if (c < 32 && (unit->noDataChannels >> c & 1u) != 0) {
            ioData->mBuffers[c].mData = nullptr;
        }
    }
    // Remembered so that the next render can detect those pointers coming back.
    unit->redirectedTo = unit->ownMemory;
    unit->nextFrame += inNumberFrames;
    return 0;
}
