// What a device asks its owner to do for the server's non-real-time requests: clients coming and
// going, and the start and stop of I/O. Install one with Device::SetControlHandler.
#pragma once

#include <aspl/Client.h>

namespace aspl {

class ControlRequestHandler {
public:
    virtual ~ControlRequestHandler() = default;

    // Server thread. A client connected to the device; a failure status refuses it. Default: accept.
    virtual OSStatus OnAddClient(const Client& client);
    // Server thread. A client disconnected. Default: nothing.
    virtual void OnRemoveClient(const Client& client);
    // Server thread, under the device's I/O lock: the first client started I/O (the count of running
    // clients went from 0 to 1). On success the device's clock restarts from sample time 0; a
    // failure status is returned to the starting client. Default: success.
    virtual OSStatus OnStartIO();
    // Server thread, under the device's I/O lock: the last running client stopped. Default: nothing.
    virtual void OnStopIO();
};

} // namespace aspl
