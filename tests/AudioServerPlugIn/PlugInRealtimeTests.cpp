// The plug-in host's I/O cycle, through the kit into a loaded driver, allocates nothing and takes no
// waiting lock (checked by RealtimeSanitizer: runIOCycle is TOLVI_NONBLOCKING).
#include "TestBundle.h"

#include <AudioServerPlugIn/PlugInDevice.h>

using namespace testbundle;

namespace {

TEST(PlugInRealtime, IOCyclesThroughALoadedDriverAllocateNothing) {
    Root root;
    root.addBundle();
    pluginhost::PlugInHost host(root.path());
    ASSERT_EQ(host.load(), 1u);
    pluginhost::PlugIn& plugIn = *host.plugIn(bundleID);
    pluginhost::PlugInDevice device(plugIn, plugIn.devices().at(0), 512);
    for (UInt32 id : {1u, 2u}) {
        ASSERT_EQ(device.addClient(id, 1, "com.example.rt"), noErr);
        ASSERT_EQ(device.startIO(id), noErr);
    }
    std::vector<Float32> out(512 * 2, 0.5f), in(512 * 2);
    const pluginhost::PlugInDevice::ClientOutput outputs[] = {{1, out.data()}};
    const pluginhost::PlugInDevice::ClientInput inputs[] = {{2, in.data()}};
    pluginhost::PlugInDevice::Cycle cycle;
    cycle.frameCount = 512;
    cycle.outputs = outputs;
    cycle.outputCount = 1;
    cycle.inputs = inputs;
    cycle.inputCount = 1;
    for (int k = 0; k < 50; ++k) {
        cycle.outputSampleTime = cycle.inputSampleTime = k * 512.0;
        ASSERT_EQ(device.runIOCycle(cycle), noErr);
    }
    EXPECT_EQ(in[0], 0.5f);
}

} // namespace
