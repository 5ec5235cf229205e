// The loop's real-time paths under RealtimeSanitizer (the realtime build): the server's I/O cycle with
// process-mix, write-mix and read-input, and the start of I/O, run from non-blocking functions, so any
// allocation, lock or blocking call inside the driver or the kit stops the test. In other builds the
// same code runs as a plain I/O test.
#include "BridgeIOSupport.h"

#include "LoopbackHandler.h"

using namespace bridgetest;

namespace {

struct IORun {
    pluginhost::PlugInDevice* device = nullptr;
    const Float32* output = nullptr;
    Float32* input = nullptr;
    UInt32 inputClient = 0;
    OSStatus status = noErr;
    Float32 lastHeard = 0;
};

// Real-time: what the server's I/O thread does for a number of cycles.
void runCycles(IORun& run, SInt64 cycles) TOLVI_NONBLOCKING {
    for (SInt64 k = 0; k < cycles; ++k) {
        const pluginhost::PlugInDevice::ClientOutput outputs[] = {{1, run.output}};
        const pluginhost::PlugInDevice::ClientInput inputs[] = {{run.inputClient, run.input}};
        pluginhost::PlugInDevice::Cycle c;
        c.frameCount = cycleFrames;
        c.outputSampleTime = static_cast<Float64>(k * cycleFrames);
        c.inputSampleTime = static_cast<Float64>(k * cycleFrames);
        c.outputs = outputs;
        c.outputCount = 1;
        c.inputs = inputs;
        c.inputCount = 1;
        const OSStatus s = run.device->runIOCycle(c);
        if (s != noErr)
            run.status = s;
        run.lastHeard = run.input[1];
    }
}

// The handler's own entry points, including the start of I/O, called as the kit calls them.
void loopOnce(tolvi_bridge::LoopbackHandler& loop, const aspl::Stream& stream, const aspl::Client& client,
              const Float32* output, Float32* input) TOLVI_NONBLOCKING {
    (void)loop.OnStartIO();
    loop.OnProcessMixedOutput(stream, 0, 70000, const_cast<Float32*>(output), cycleFrames, 2);
    loop.OnWriteMixedOutput(stream, 0, 70000, output, cycleFrames * 8);
    loop.OnWriteMixedOutput(stream, 0, 300000, output, cycleFrames * 8); // a gap across the whole ring
    loop.OnReadClientInput(client, stream, 0, 300000, input, cycleFrames * 8);
}

TEST_F(BridgeIOTest, IOCycleAllocatesNothingAndTakesNoLock) {
    open(mainUID, 1);
    std::vector<Float32> output(cycleFrames * 2, 0.25f), input(cycleFrames * 2, 0.0f);
    IORun run{io.get(), output.data(), input.data(), player + 1};
    runCycles(run, 200);
    EXPECT_EQ(run.status, noErr);
    EXPECT_EQ(run.lastHeard, 0.25f);
}

TEST(LoopbackRealtime, StartWriteAndReadAllocateNothingAndTakeNoLock) {
    auto context = std::make_shared<aspl::Context>();
    auto stream = std::make_shared<aspl::Stream>(context);
    aspl::Client client;
    auto loop = std::make_unique<tolvi_bridge::LoopbackHandler>();
    std::vector<Float32> output(cycleFrames * 2, 0.5f), input(cycleFrames * 2, 0.0f);
    loopOnce(*loop, *stream, client, output.data(), input.data());
    EXPECT_EQ(input[0], 0.5f);
    EXPECT_EQ(loop->writeEnd(), 300000 + cycleFrames);
}

} // namespace
