// The I/O cycle of a plug-in device, checked by RealtimeSanitizer in the realtime build: the host's
// driver side of the cycle (reading each client's input, handing the mix to the driver) and the
// clients' procedures are non-blocking, so any allocation, lock or blocking call in them stops the test.
#include "PlugInFixture.h"
#include "PlugInLoopback.h"

using namespace hosttest;

namespace {

class PlugInRealtime : public PlugInHostTest {};

} // namespace

TEST_F(PlugInRealtime, LoopbackCyclesRunWithoutAllocatingOrLocking) {
    const AudioObjectID device = deviceWithUID(testDeviceUID);
    ASSERT_NE(device, 0u);
    LoopbackProbe probe;
    LoopbackProcs procs;
    ASSERT_NO_FATAL_FAILURE(startLoopback(device, probe, procs));
    host->advance(500'000'000);
    stopLoopback(device, procs);
    EXPECT_EQ(probe.wrong.load(), 0u) << "first wrong frame at sample time " << probe.firstWrong.load();
    EXPECT_GT(probe.heard.load(), 23000u);
}
