// A small driver for the plug-in host's tests (not the product's driver): one loopback device, a
// custom property 'tstv' on the plug-in object whose value is kept in storage under "value", and
// broken factories: one that returns no driver, one that throws, one whose driver throws as it starts,
// one whose every property call throws, and one whose device throws in I/O cycles.
#include <aspl/Driver.h>

#include <CoreFoundation/CFRef.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

constexpr AudioObjectPropertySelector valueProperty = 'tstv';

// Stores the mixed output by sample time and serves it to every reader at the same sample times.
class Loopback : public aspl::ControlRequestHandler, public aspl::IORequestHandler {
public:
    static constexpr SInt64 ringFrames = 16384;
    static constexpr UInt32 channels = 2;

    Loopback()
        : ring_(static_cast<size_t>(ringFrames) * channels, 0.0f) {}

    OSStatus OnStartIO() override {
        std::fill(ring_.begin(), ring_.end(), 0.0f);
        writeEnd_ = 0;
        return noErr;
    }

    void OnWriteMixedOutput(const aspl::Stream&, Float64, Float64 timestamp, const void* bytes,
                            UInt32 bytesCount) TOLVI_NONBLOCKING override {
        const auto t = static_cast<SInt64>(timestamp);
        const SInt64 frames = bytesCount / (channels * sizeof(Float32));
        if (t < 0)
            return;
        const auto* src = static_cast<const Float32*>(bytes);
        for (SInt64 i = 0; i < frames; ++i)
            std::memcpy(&ring_[static_cast<size_t>((t + i) % ringFrames) * channels], src + i * channels,
                        channels * sizeof(Float32));
        writeEnd_ = std::max(writeEnd_, t + frames);
    }

    void OnReadClientInput(const aspl::Client&, const aspl::Stream&, Float64, Float64 timestamp, void* bytes,
                           UInt32 bytesCount) TOLVI_NONBLOCKING override {
        const auto t = static_cast<SInt64>(timestamp);
        const SInt64 frames = bytesCount / (channels * sizeof(Float32));
        auto* dst = static_cast<Float32*>(bytes);
        std::memset(bytes, 0, bytesCount);
        for (SInt64 i = 0; i < frames; ++i) {
            const SInt64 s = t + i;
            if (s >= 0 && s < writeEnd_ && s >= writeEnd_ - ringFrames)
                std::memcpy(dst + i * channels, &ring_[static_cast<size_t>(s % ringFrames) * channels],
                            channels * sizeof(Float32));
        }
    }

private:
    std::vector<Float32> ring_;
    SInt64 writeEnd_ = 0;
};

// Keeps the custom value and restores it from storage when the server initialises the driver.
class ValueKeeper : public aspl::DriverRequestHandler {
public:
    explicit ValueKeeper(std::shared_ptr<aspl::Storage> storage)
        : storage_(std::move(storage)) {}

    OSStatus OnInitialize() override {
        auto [stored, ok] = storage_->ReadCustom("value");
        if (ok) {
            std::lock_guard lock(mutex_);
            value_ = cf::Ref<CFPropertyListRef>(stored);
        }
        return noErr;
    }

    CFPropertyListRef get() {
        std::lock_guard lock(mutex_);
        if (!value_)
            return CFStringCreateWithCString(nullptr, "", kCFStringEncodingUTF8);
        return CFRetain(value_.get());
    }

    void set(CFPropertyListRef value) {
        {
            std::lock_guard lock(mutex_);
            value_ = cf::Ref<CFPropertyListRef>::retain(value);
        }
        if (value)
            storage_->WriteCustom("value", value);
    }

private:
    const std::shared_ptr<aspl::Storage> storage_;
    std::mutex mutex_;
    cf::Ref<CFPropertyListRef> value_;
};

std::shared_ptr<aspl::Driver> makeDriver() {
    auto context = std::make_shared<aspl::Context>();
    aspl::PluginParameters pluginParams;
    pluginParams.Manufacturer = "Test Maker";
    auto plugin = std::make_shared<aspl::Plugin>(context, pluginParams);

    aspl::DeviceParameters params;
    params.Name = "Test Loopback";
    params.Manufacturer = "Test Maker";
    params.DeviceUID = "com.example.testdriver.device";
    params.ModelUID = "com.example.testdriver";
    auto device = std::make_shared<aspl::Device>(context, params);
    aspl::StreamParameters output;
    device->AddStreamWithControlsAsync(output);
    aspl::StreamParameters input;
    input.Direction = aspl::Direction::Input;
    device->AddStreamAsync(input);
    auto loopback = std::make_shared<Loopback>();
    device->SetControlHandler(loopback);
    device->SetIOHandler(loopback);
    plugin->AddDevice(device);

    auto driver = std::make_shared<aspl::Driver>(context, plugin);
    auto keeper = std::make_shared<ValueKeeper>(driver->GetStorage());
    plugin->RegisterCustomProperty(
        valueProperty, [keeper] { return keeper->get(); }, [keeper](CFPropertyListRef v) { keeper->set(v); });
    driver->SetDriverHandler(keeper);
    return driver;
}

std::once_flag once;
std::shared_ptr<aspl::Driver> driver;

} // namespace

extern "C" __attribute__((visibility("default"))) void* TestDriverFactory(CFAllocatorRef, CFUUIDRef type) {
    if (!CFEqual(type, kAudioServerPlugInTypeUUID))
        return nullptr;
    std::call_once(once, [] { driver = makeDriver(); });
    return driver->GetReference();
}

extern "C" __attribute__((visibility("default"))) void* NullFactory(CFAllocatorRef, CFUUIDRef) {
    return nullptr;
}

namespace {

// An error type of the driver's own: its type information lives in this library, which the server
// unloads once the load has failed.
class DriverFault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A driver that throws something that is not even a standard exception while it initialises.
class ThrowingStart : public aspl::DriverRequestHandler {
public:
    OSStatus OnInitialize() override { throw 42; }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* ThrowingFactory(CFAllocatorRef, CFUUIDRef) {
    throw DriverFault("the factory broke");
}

extern "C" __attribute__((visibility("default"))) void* ThrowingInitializeFactory(CFAllocatorRef, CFUUIDRef) {
    static const std::shared_ptr<aspl::Driver> failing = [] {
        auto context = std::make_shared<aspl::Context>();
        auto made = std::make_shared<aspl::Driver>(context, std::make_shared<aspl::Plugin>(context));
        made->SetDriverHandler(std::make_shared<ThrowingStart>());
        return made;
    }();
    return failing->GetReference();
}

namespace {

// A plug-in object whose every property call throws, from the first question the server asks.
class ThrowingPlugin : public aspl::Plugin {
public:
    using aspl::Plugin::Plugin;

protected:
    std::optional<aspl::PropertyValue> ReadProperty(const AudioObjectPropertyAddress&,
                                                    const aspl::Qualifier&) const override {
        throw DriverFault("bad plug-in: property call throws");
    }
};

// A device that throws as soon as a cycle hands it output.
class ThrowingIO : public aspl::IORequestHandler {
public:
    void OnWriteMixedOutput(const aspl::Stream&, Float64, Float64, const void*,
                            UInt32) TOLVI_NONBLOCKING override {
        throw DriverFault("bad plug-in: I/O throws");
    }
};

} // namespace

extern "C" __attribute__((visibility("default"))) void* ThrowingPropertiesFactory(CFAllocatorRef, CFUUIDRef) {
    static const std::shared_ptr<aspl::Driver> failing = [] {
        auto context = std::make_shared<aspl::Context>();
        return std::make_shared<aspl::Driver>(context, std::make_shared<ThrowingPlugin>(context));
    }();
    return failing->GetReference();
}

// One device, "com.example.hostile.device", that throws in its I/O cycles, and a plug-in property
// 'thrw' that throws when it is read.
extern "C" __attribute__((visibility("default"))) void* ThrowingIOFactory(CFAllocatorRef, CFUUIDRef) {
    static const std::shared_ptr<aspl::Driver> failing = [] {
        auto context = std::make_shared<aspl::Context>();
        auto plugin = std::make_shared<aspl::Plugin>(context);
        aspl::DeviceParameters params;
        params.Name = "Hostile Device";
        params.DeviceUID = "com.example.hostile.device";
        auto device = std::make_shared<aspl::Device>(context, params);
        device->AddStreamAsync(aspl::StreamParameters{});
        aspl::StreamParameters input;
        input.Direction = aspl::Direction::Input;
        device->AddStreamAsync(input);
        device->SetIOHandler(std::make_shared<ThrowingIO>());
        plugin->AddDevice(device);
        plugin->RegisterCustomProperty(
            'thrw', []() -> CFPropertyListRef { throw DriverFault("bad plug-in: property call throws"); },
            nullptr);
        return std::make_shared<aspl::Driver>(context, plugin);
    }();
    return failing->GetReference();
}
