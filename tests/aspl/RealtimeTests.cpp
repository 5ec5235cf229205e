// The kit's real-time paths allocate nothing and take no waiting lock. Under RealtimeSanitizer every
// TOLVI_NONBLOCKING function is checked; this test drives all of them through the driver reference.
#include "KitFixture.h"

using namespace kittest;

namespace {

// Drives one full I/O cycle at a time through the driver's function table, as a server's I/O
// thread would, so that RealtimeSanitizer checks every kit function the cycle reaches. Buffers
// holds 256 frames of two channels each for output and input. The mix buffer starts at 0.25 so
// that the effects of volume and mute show. The test starts I/O for one client, runs 100 cycles at
// half volume, then runs one muted cycle.
struct Buffers {
    std::vector<Float32> mix = std::vector<Float32>(256 * 2, 0.25f);
    std::vector<Float32> in = std::vector<Float32>(256 * 2, 0.0f);
};

OSStatus runCycle(const AudioServerPlugInDriverInterface& d, AudioServerPlugInDriverRef ref,
                  AudioObjectID device, AudioObjectID out, AudioObjectID in, Buffers& b,
                  UInt64 cycle) TOLVI_NONBLOCKING {
    AudioServerPlugInIOCycleInfo info{};
    info.mIOCycleCounter = cycle;
    // Sample times advance by the 256-frame buffer each cycle.
    info.mOutputTime.mSampleTime = static_cast<Float64>(cycle * 256);
    info.mInputTime.mSampleTime = static_cast<Float64>(cycle * 256);
    Float64 sample = 0;
    UInt64 host = 0, seed = 0;
    // Statuses are OR-ed together; noErr is zero, so the cycle returns noErr only if every call
    // did.
    OSStatus status = d.GetZeroTimeStamp(ref, device, 1, &sample, &host, &seed);
    const UInt32 ops[] = {kAudioServerPlugInIOOperationProcessMix, kAudioServerPlugInIOOperationWriteMix,
                          kAudioServerPlugInIOOperationReadInput, kAudioServerPlugInIOOperationProcessInput};
    for (UInt32 op : ops) {
        Boolean will = false, inPlace = false;
        status |= d.WillDoIOOperation(ref, device, 1, op, &will, &inPlace);
        const bool output =
            op == kAudioServerPlugInIOOperationProcessMix || op == kAudioServerPlugInIOOperationWriteMix;
        void* buffer = output ? b.mix.data() : b.in.data();
        status |= d.BeginIOOperation(ref, device, 1, op, 256, &info);
        status |= d.DoIOOperation(ref, device, output ? out : in, 1, op, 256, &info, buffer, nullptr);
        status |= d.EndIOOperation(ref, device, 1, op, 256, &info);
    }
    return status;
}

TEST(Realtime, IOOperationsOfTheKitAllocateNothing) {
    KitDriver kit;
    ASSERT_EQ(kit.table().Initialize(kit.ref(), kit.host.ref()), noErr);
    ASSERT_EQ(kit.addClient(1), noErr);
    ASSERT_EQ(kit.table().StartIO(kit.ref(), kit.device->GetID(), 1), noErr);
    kit.device->GetVolumeControl(kAudioObjectPropertyScopeOutput)->SetScalarValue(0.5f);
    Buffers buffers;
    for (UInt64 cycle = 0; cycle < 100; ++cycle)
        ASSERT_EQ(runCycle(kit.table(), kit.ref(), kit.device->GetID(), kit.output->GetID(),
                           kit.input->GetID(), buffers, cycle),
                  noErr);
    // Scalar 0.5 is -48 dB, a gain near 0.004, applied to the same mix buffer each cycle, so the
    // value falls below its starting 0.25.
    EXPECT_LT(buffers.mix[0], 0.25f);
    kit.device->GetMuteControl(kAudioObjectPropertyScopeOutput)->SetIsMuted(true);
    ASSERT_EQ(runCycle(kit.table(), kit.ref(), kit.device->GetID(), kit.output->GetID(), kit.input->GetID(),
                       buffers, 100),
              noErr);
    EXPECT_EQ(buffers.mix[0], 0.0f);
}

} // namespace
