// What every object of one driver shares: the tracer, the object registry and, once the server has
// initialised the driver, its host interface.
#pragma once

#include <AudioServerPlugIn/AudioServerPlugIn.h>
#include <aspl/Dispatcher.h>
#include <aspl/Tracer.h>

#include <atomic>
#include <memory>

namespace aspl {

class Context {
public:
    // The kit's defaults: a tracer that writes to standard error and an empty registry.
    explicit Context(std::shared_ptr<aspl::Tracer> tracer = std::make_shared<aspl::Tracer>());

    aspl::Tracer& GetTracer() const { return *tracer_; }
    aspl::Dispatcher& GetDispatcher() const { return *dispatcher_; }

    // Null until the server calls Initialize.
    AudioServerPlugInHostRef GetHost() const { return host_.load(std::memory_order_acquire); }
    void SetHost(AudioServerPlugInHostRef host) { host_.store(host, std::memory_order_release); }

private:
    // immutable
    const std::shared_ptr<aspl::Tracer> tracer_;
    const std::unique_ptr<aspl::Dispatcher> dispatcher_;
    // atomic
    std::atomic<AudioServerPlugInHostRef> host_{nullptr};
};

} // namespace aspl
