// An aggregate device made by a client from a description dictionary. Its clock is its main
// subdevice's (nominal rate, drift and buffer size follow it); its input streams carry the mix of its
// process taps, one stereo stream per tap; its output goes nowhere, as the clients that read taps play
// nothing into it. A private aggregate is not published in the device list.
#pragma once

#include "AggregateConfig.h"
#include "IODevice.h"
#include "TapObject.h"

#include <memory>
#include <string>
#include <vector>

namespace host {

class AggregateDevice : public IODevice {
public:
    AggregateDevice(AudioObjectID id, AggregateConfig config);
    ~AggregateDevice() override;

    bool hasProperty(const AudioObjectPropertyAddress& address) const override;
    OSStatus getProperty(const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                         PropertyValue& out) const override;

    const AggregateConfig& config() const { return config_; }
    const std::string& uid() const override { return config_.uid; }
    bool usesTap(AudioObjectID tap) const;

protected:
    void produceInput(AudioBufferList& input, Float64 sampleTime, UInt32 frames) override;
    void consumeOutput(AudioBuffers& output, Float64 sampleTime, UInt32 frames) override;

private:
    const AggregateConfig config_;
    std::vector<float> scratch_; // I/O thread only
};

} // namespace host
