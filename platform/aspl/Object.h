// The base of every object a driver publishes: its ID, class, owner, custom properties and the
// server's property calls.
//
// Objects are always created as shared objects (std::make_shared) and know their own handle
// (shared_from_this); the registry finds them by ID for the server's calls.
#pragma once

#include <aspl/Context.h>
#include <aspl/PropertyValue.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace aspl {

class Object : public std::enable_shared_from_this<Object> {
public:
    // Getter of a custom property: returns a new value that the reader will own.
    using CustomGetter = std::function<CFPropertyListRef()>;
    // Setter of a custom property: receives the written value, borrowed for the call.
    using CustomSetter = std::function<void(CFPropertyListRef)>;

    Object(std::shared_ptr<const Context> context, AudioClassID classID, AudioClassID baseClassID,
           AudioObjectID requestedID = 0);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    AudioObjectID GetID() const { return id_; }
    AudioClassID GetClass() const { return class_; }
    AudioClassID GetBaseClass() const { return baseClass_; }
    // True for the object's class, its base class and the root class.
    bool IsInstance(AudioClassID classID) const;
    AudioObjectID GetOwnerID() const { return owner_.load(std::memory_order_acquire); }
    void SetOwnerID(AudioObjectID owner) { owner_.store(owner, std::memory_order_release); }
    const std::shared_ptr<const Context>& GetContext() const { return context_; }

    // Objects this one owns, in order (devices of the plug-in; streams and controls of a device).
    virtual std::vector<std::shared_ptr<Object>> GetOwnedObjects() const { return {}; }

    // Adds a readable and settable custom property of type property list (global scope, main
    // element). Any thread.
    void RegisterCustomProperty(AudioObjectPropertySelector selector, CustomGetter getter,
                                CustomSetter setter);

    // Tells the server that these properties of this object changed. Any thread except real-time ones.
    // Does nothing before the server has initialised the driver.
    void NotifyPropertiesChanged(const std::vector<AudioObjectPropertySelector>& selectors,
                                 AudioObjectPropertyScope scope = kAudioObjectPropertyScopeGlobal,
                                 AudioObjectPropertyElement element = kAudioObjectPropertyElementMain) const;

    // The server's property calls, forwarded by the driver. Server threads, never real-time.
    bool HasProperty(pid_t clientPID, const AudioObjectPropertyAddress& address) const;
    OSStatus IsPropertySettable(pid_t clientPID, const AudioObjectPropertyAddress& address,
                                Boolean* outIsSettable) const;
    OSStatus GetPropertyDataSize(pid_t clientPID, const AudioObjectPropertyAddress& address,
                                 const Qualifier& qualifier, UInt32* outDataSize) const;
    OSStatus GetPropertyData(pid_t clientPID, const AudioObjectPropertyAddress& address,
                             const Qualifier& qualifier, UInt32 inDataSize, UInt32* outDataSize,
                             void* outData) const;
    OSStatus SetPropertyData(pid_t clientPID, const AudioObjectPropertyAddress& address,
                             const Qualifier& qualifier, UInt32 inDataSize, const void* inData);

protected:
    // What subclasses implement, each calling the base for selectors it does not know.
    virtual bool Answers(const AudioObjectPropertyAddress& address) const;
    // The value, or nullopt when the object has no such property.
    virtual std::optional<PropertyValue> ReadProperty(const AudioObjectPropertyAddress& address,
                                                      const Qualifier& qualifier) const;
    virtual bool IsSettable(const AudioObjectPropertyAddress& address) const;
    virtual OSStatus WriteProperty(const AudioObjectPropertyAddress& address, UInt32 inDataSize,
                                   const void* inData);

private:
    struct CustomProperty {
        AudioObjectPropertySelector selector;
        CustomGetter getter;
        CustomSetter setter;
    };
    std::optional<CustomProperty> FindCustomProperty(AudioObjectPropertySelector selector) const;
    std::vector<AudioObjectID> OwnedObjectIDs(const Qualifier& qualifier) const;

    // immutable
    const std::shared_ptr<const Context> context_;
    const AudioClassID class_;
    const AudioClassID baseClass_;
    const AudioObjectID id_;
    // atomic
    std::atomic<AudioObjectID> owner_{kAudioObjectUnknown};
    // guarded by customMutex_
    mutable std::mutex customMutex_;
    std::vector<CustomProperty> customProperties_;
};

} // namespace aspl
