// An aggregate device made by a client from a description dictionary. Its clock is its main
// subdevice's (nominal rate, drift and buffer size follow it). Its input streams are the main
// subdevice's own input streams, if it has any, followed by one stereo stream per process tap, which
// carries the tap's mix read on the aggregate's clock. Its output goes nowhere, as the clients that read
// taps play nothing into it. A private aggregate is listed only to the process that made it.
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
    // Nothing rendered here is heard.
    bool feedsTaps() const override { return false; }

private:
    const AggregateConfig config_;
    const std::size_t mainStreams_; // input streams of the main subdevice, before the taps'
    // I/O thread only:
    std::vector<std::byte> mainInput_;                // a buffer list over the main subdevice's streams
    std::vector<TapObject::ReadPositions> positions_; // one per tap
};

} // namespace host
