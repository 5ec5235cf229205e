// What the world says about one hardware device.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <string>
#include <vector>

namespace host {

// The signal a device's input produces.
struct SignalConfig {
    enum class Kind { Silence, Sine, Noise, File };
    Kind kind = Kind::Silence;
    double frequency = 440.0;    // sine: Hz on channel 0
    double channelSpacing = 0.0; // sine: channel c plays frequency + c × channelSpacing
    double amplitude = 0.5;      // sine peak, noise peak
    uint32_t seed = 1;           // noise
    std::string path;            // file: a WAV file, looped, played at the device's rate
};

// A fault of the device's I/O cycle, as a device under load shows it: `at` seconds after the host
// started (or switched to virtual time), once or every `every` seconds.
struct CycleFaultConfig {
    enum class Kind {
        Late,         // the cycle runs `value` seconds late; its sample and host times stay
        Skip,         // `value` cycles are missed: no client runs, their input is lost, silence plays
        Jump,         // the sample time jumps by `value` frames; host time goes on
        BufferFrames, // the I/O buffer becomes `value` frames
    };
    Kind kind = Kind::Late;
    double at = 0;
    double every = 0; // 0: once
    double value = 0;
};

struct DeviceConfig {
    std::string uid;
    std::string name;
    std::string manufacturer;
    UInt32 transport = 0;               // a transport code such as 'usb '
    double sampleRate = 48000.0;        // nominal rate
    std::vector<UInt32> inputStreams;   // channels per input stream
    std::vector<UInt32> outputStreams;  // channels per output stream
    std::vector<UInt32> volumeElements; // output volume elements that exist and are settable
    double driftPpm = 0.0;              // the clock runs at sampleRate × (1 + driftPpm / 1e6)
    UInt32 bufferFrames = 512;          // frames per I/O cycle
    SignalConfig input;                 // what the input hears
    std::string recordPath;             // when set, what the output plays is written to this WAV file
    bool plugged = true;                // false: the device starts unplugged
    std::vector<CycleFaultConfig> cycleFaults;
};

} // namespace host
