/*
 * Builds a driver from an optional context and plug-in, making a default for either when null.
 * reference_ pairs the operation table with this driver, so a reference the server passes back
 * leads here again. Initialize stores the host in the context before it runs whichever request
 * handler is installed.
 */
#include <aspl/Driver.h>

namespace aspl {

// Defined in DriverInterface.cpp.
extern const AudioServerPlugInDriverInterface driverInterfaceTable;

Driver::Driver(std::shared_ptr<Context> context, std::shared_ptr<Plugin> plugin)
    : context_(context ? std::move(context) : std::make_shared<Context>())
    , plugin_(plugin ? std::move(plugin) : std::make_shared<Plugin>(context_))
    , storage_(std::make_shared<Storage>(context_))
    , reference_{&driverInterfaceTable, this}
    , handler_(std::make_shared<DriverRequestHandler>()) {}

Driver::~Driver() = default;

Driver* Driver::FromReference(AudioServerPlugInDriverRef reference) {
    return reference ? reinterpret_cast<Reference*>(reference)->driver : nullptr;
}

void Driver::SetDriverHandler(std::shared_ptr<DriverRequestHandler> handler) {
    std::lock_guard lock(handlerMutex_);
    // A null handler is replaced by the default one, so handler_ is never null and Initialize can
    // call it without a check.
    handler_ = handler ? std::move(handler) : std::make_shared<DriverRequestHandler>();
}

OSStatus Driver::Initialize(AudioServerPlugInHostRef host) {
    if (!host)
        return kAudioHardwareIllegalOperationError;
    context_->SetHost(host);
    // The handler is copied under the lock and called outside it. OnInitialize then runs without
    // handlerMutex_ held, and the copy keeps the handler alive if SetDriverHandler swaps it
    // meanwhile.
    std::shared_ptr<DriverRequestHandler> handler;
    {
        std::lock_guard lock(handlerMutex_);
        handler = handler_;
    }
    const OSStatus status = handler->OnInitialize();
    if (status != noErr)
        context_->GetTracer().Message("Driver::Initialize(): the driver handler failed (status %d)",
                                      static_cast<int>(status));
    return status;
}

std::shared_ptr<Object> Driver::FindObject(AudioObjectID objectID) const {
    return context_->GetDispatcher().FindObject(objectID);
}

std::shared_ptr<Device> Driver::FindDevice(AudioObjectID deviceID) const {
    return std::dynamic_pointer_cast<Device>(FindObject(deviceID));
}

} // namespace aspl
