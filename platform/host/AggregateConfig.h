// What a client's description dictionary asks of an aggregate device, and what the host adds from the
// main subdevice and the taps it finds.
#pragma once

#include "IODevice.h"
#include "TapObject.h"

#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <string>
#include <vector>

namespace host {

struct AggregateConfig {
    std::string uid;
    std::string name;
    bool isPrivate = false;
    bool isStacked = false;
    bool tapAutoStart = false;
    std::string mainSubdevice;           // UID; empty: none
    std::vector<std::string> subdevices; // UIDs
    std::vector<std::string> tapUIDs;    // as the description lists them
    std::vector<std::shared_ptr<TapObject>> taps;
    // The main subdevice's object, when it exists: its input streams come first.
    std::shared_ptr<IODevice> main;
    // Taken from the main subdevice when it exists, else from the first tap.
    double sampleRate = 48000.0;
    double driftPpm = 0.0;
    UInt32 bufferFrames = 512;
    std::vector<UInt32> outputStreams{2};

    // Reads the dictionary's keys; a value of another type counts as absent. Without a main
    // subdevice the first subdevice is the main one; the name defaults to the UID.
    static AggregateConfig fromDescription(CFDictionaryRef description);
};

} // namespace host
