// The driver: the table of operations that the server calls, routed to the plug-in, its devices and
// the request handlers. The factory of a bundle returns GetReference().
#pragma once

#include <aspl/Context.h>
#include <aspl/DriverRequestHandler.h>
#include <aspl/Plugin.h>
#include <aspl/Storage.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace aspl {

class Driver {
public:
    // Default: a new context and an empty plug-in.
    explicit Driver(std::shared_ptr<Context> context = std::make_shared<Context>(),
                    std::shared_ptr<Plugin> plugin = nullptr);
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;
    ~Driver();

    // The reference the server calls through; valid as long as the driver lives.
    AudioServerPlugInDriverRef GetReference() {
        return reinterpret_cast<AudioServerPlugInDriverRef>(&reference_);
    }
    // The driver behind a reference that GetReference returned.
    static Driver* FromReference(AudioServerPlugInDriverRef reference) TOLVI_NONBLOCKING;

    const std::shared_ptr<Context>& GetContext() const { return context_; }
    const std::shared_ptr<Plugin>& GetPlugin() const { return plugin_; }
    const std::shared_ptr<Storage>& GetStorage() const { return storage_; }

    // Called once when the server initialises the driver. Any thread, before the server starts it.
    void SetDriverHandler(std::shared_ptr<DriverRequestHandler> handler);

    // What the server's Initialize does: remembers the host interface, then calls OnInitialize().
    OSStatus Initialize(AudioServerPlugInHostRef host);
    std::shared_ptr<Object> FindObject(AudioObjectID objectID) const;
    std::shared_ptr<Device> FindDevice(AudioObjectID deviceID) const;

private:
    // The first member is what the reference points at; the second finds the driver again.
    struct Reference {
        const AudioServerPlugInDriverInterface* table;
        Driver* driver;
    };

    // immutable
    const std::shared_ptr<Context> context_;
    const std::shared_ptr<Plugin> plugin_;
    const std::shared_ptr<Storage> storage_;
    Reference reference_;
    // guarded by handlerMutex_
    mutable std::mutex handlerMutex_;
    std::shared_ptr<DriverRequestHandler> handler_;
    // atomic: the COM reference count (the driver's life is its owner's, not this count's)
    std::atomic<ULONG> comRefs_{1};

    friend struct DriverInterfaceTable;
};

} // namespace aspl
