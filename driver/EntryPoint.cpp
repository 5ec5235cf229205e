// The bundle's factory, the only function it exports: the audio server calls it with the plug-in type
// it wants and receives the driver's interface.
#include "CreateDriver.h"

#include <AudioServerPlugIn/AudioServerPlugIn.h>

extern "C" __attribute__((visibility("default"))) void* TolviAudioBridgeEntryPoint(CFAllocatorRef,
                                                                                   CFUUIDRef requestedType) {
    if (!requestedType || !CFEqual(requestedType, kAudioServerPlugInTypeUUID))
        return nullptr;
    // Built by the first caller for the right type; concurrent first callers wait for it and get the same
    // driver. It lives until the library is unloaded (or the process ends).
    static const std::shared_ptr<aspl::Driver> driver = tolvi_bridge::createDriver();
    return driver->GetReference();
}
