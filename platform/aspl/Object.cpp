/*
 * Base of every audio object: the constructor registers it with the context's dispatcher to get
 * its ID, and the destructor removes it. GetPropertyDataSize, GetPropertyData and SetPropertyData
 * check the registered custom properties first. The server's property calls otherwise go through
 * the virtual Answers, ReadProperty, IsSettable and WriteProperty, which subclasses override and
 * chain back to. Custom properties sit in a list guarded by customMutex_, and
 * NotifyPropertiesChanged reports changes through the host.
 */
#include <aspl/Object.h>

namespace aspl {

// Registration happens with *this still under construction. Until a shared_ptr owns the object its
// weak handle is empty, so a lookup by the new ID returns null.
Object::Object(std::shared_ptr<const Context> context, AudioClassID classID, AudioClassID baseClassID,
               AudioObjectID requestedID)
    : context_(std::move(context))
    , class_(classID)
    , baseClass_(baseClassID)
    , id_(context_->GetDispatcher().RegisterObject(*this, requestedID)) {}

Object::~Object() {
    context_->GetDispatcher().UnregisterObject(id_);
}

bool Object::IsInstance(AudioClassID classID) const {
    // Every object is also an instance of the generic object class, so a query for
    // kAudioObjectClassID matches any object.
    return classID == class_ || classID == baseClass_ || classID == kAudioObjectClassID;
}

void Object::RegisterCustomProperty(AudioObjectPropertySelector selector, CustomGetter getter,
                                    CustomSetter setter) {
    std::lock_guard lock(customMutex_);
    // Re-registering a selector replaces its getter and setter in place, so the list never holds a
    // duplicate.
    for (auto& p : customProperties_) {
        if (p.selector == selector) {
            p.getter = std::move(getter);
            p.setter = std::move(setter);
            return;
        }
    }
    customProperties_.push_back(CustomProperty{selector, std::move(getter), std::move(setter)});
}

// Returns a copy, so callers run the getter or setter after the lock is released.
std::optional<Object::CustomProperty> Object::FindCustomProperty(AudioObjectPropertySelector selector) const {
    std::lock_guard lock(customMutex_);
    for (const auto& p : customProperties_)
        if (p.selector == selector)
            return p;
    return std::nullopt;
}

void Object::NotifyPropertiesChanged(const std::vector<AudioObjectPropertySelector>& selectors,
                                     AudioObjectPropertyScope scope,
                                     AudioObjectPropertyElement element) const {
    AudioServerPlugInHostRef host = context_->GetHost();
    // Nothing is sent before a host is known or when the list is empty. Every address shares the
    // given scope and element.
    if (!host || !host->PropertiesChanged || selectors.empty())
        return;
    std::vector<AudioObjectPropertyAddress> addresses;
    addresses.reserve(selectors.size());
    for (AudioObjectPropertySelector s : selectors)
        addresses.push_back(AudioObjectPropertyAddress{s, scope, element});
    const OSStatus status =
        host->PropertiesChanged(host, id_, static_cast<UInt32>(addresses.size()), addresses.data());
    if (status != kAudioHardwareNoError)
        context_->GetTracer().Message(
            "Object::NotifyPropertiesChanged(): object %u: the server refused (status %d)", id_,
            static_cast<int>(status));
}

std::vector<AudioObjectID> Object::OwnedObjectIDs(const Qualifier& qualifier) const {
    // The qualifier, when given, is a list of classes: only objects of those classes are listed.
    const auto* classes = static_cast<const AudioClassID*>(qualifier.Data);
    // Size is in bytes: 8 bytes give two classes, and leftover bytes are dropped. Under four bytes
    // gives zero classes, which lists every owned object.
    const size_t classCount = qualifier.Data ? qualifier.Size / sizeof(AudioClassID) : 0;
    std::vector<AudioObjectID> ids;
    for (const auto& object : GetOwnedObjects()) {
        bool match = classCount == 0;
        // An object is kept when any listed class matches; the loop stops at the first match.
        for (size_t i = 0; i < classCount && !match; ++i)
            match = object->IsInstance(classes[i]);
        if (match)
            ids.push_back(object->GetID());
    }
    return ids;
}

bool Object::Answers(const AudioObjectPropertyAddress& address) const {
    switch (address.mSelector) {
    case kAudioObjectPropertyClass:
    case kAudioObjectPropertyBaseClass:
    case kAudioObjectPropertyOwner:
    case kAudioObjectPropertyOwnedObjects:
    case kAudioObjectPropertyCustomPropertyInfoList:
        return true;
    default:
        // Custom selectors count as answered here, so subclasses that chain to this default report
        // them too.
        return FindCustomProperty(address.mSelector).has_value();
    }
}

std::optional<PropertyValue> Object::ReadProperty(const AudioObjectPropertyAddress& address,
                                                  const Qualifier& qualifier) const {
    switch (address.mSelector) {
    case kAudioObjectPropertyClass:
        return PropertyValue::Scalar(class_);
    case kAudioObjectPropertyBaseClass:
        return PropertyValue::Scalar(baseClass_);
    case kAudioObjectPropertyOwner:
        return PropertyValue::Scalar(GetOwnerID());
    case kAudioObjectPropertyOwnedObjects:
        return PropertyValue::List(OwnedObjectIDs(qualifier));
    case kAudioObjectPropertyCustomPropertyInfoList: {
        std::vector<AudioServerPlugInCustomPropertyInfo> infos;
        std::lock_guard lock(customMutex_);
        // Each custom property is described as carrying a property list with no qualifier.
        for (const auto& p : customProperties_)
            infos.push_back(AudioServerPlugInCustomPropertyInfo{
                p.selector, kAudioServerPlugInCustomPropertyDataTypeCFPropertyList,
                kAudioServerPlugInCustomPropertyDataTypeNone});
        return PropertyValue::List(infos);
    }
    default:
        return std::nullopt;
    }
}

// By default nothing is writable and writes are refused.
bool Object::IsSettable(const AudioObjectPropertyAddress&) const {
    return false;
}

OSStatus Object::WriteProperty(const AudioObjectPropertyAddress&, UInt32, const void*) {
    return kAudioHardwareUnsupportedOperationError;
}

bool Object::HasProperty(pid_t, const AudioObjectPropertyAddress& address) const {
    return Answers(address);
}

OSStatus Object::IsPropertySettable(pid_t, const AudioObjectPropertyAddress& address,
                                    Boolean* outIsSettable) const {
    if (!outIsSettable)
        return kAudioHardwareIllegalOperationError;
    // Unknown properties fail here. A known custom property then always counts as settable, even
    // one registered without a setter.
    if (!Answers(address))
        return kAudioHardwareUnknownPropertyError;
    *outIsSettable = FindCustomProperty(address.mSelector).has_value() || IsSettable(address);
    return kAudioHardwareNoError;
}

OSStatus Object::GetPropertyDataSize(pid_t, const AudioObjectPropertyAddress& address,
                                     const Qualifier& qualifier, UInt32* outDataSize) const {
    if (!outDataSize)
        return kAudioHardwareIllegalOperationError;
    // Custom properties are checked before Answers; their data is always one property list
    // reference.
    if (FindCustomProperty(address.mSelector)) {
        *outDataSize = sizeof(CFPropertyListRef);
        return kAudioHardwareNoError;
    }
    if (!Answers(address))
        return kAudioHardwareUnknownPropertyError;
    // The size comes from building the whole value, so ReadProperty runs once for the size and
    // again for the data.
    const std::optional<PropertyValue> value = ReadProperty(address, qualifier);
    if (!value)
        return kAudioHardwareUnknownPropertyError;
    *outDataSize = value->Size();
    return kAudioHardwareNoError;
}

OSStatus Object::GetPropertyData(pid_t, const AudioObjectPropertyAddress& address, const Qualifier& qualifier,
                                 UInt32 inDataSize, UInt32* outDataSize, void* outData) const {
    if (const auto custom = FindCustomProperty(address.mSelector)) {
        if (inDataSize < sizeof(CFPropertyListRef) || !outData)
            return kAudioHardwareBadPropertySizeError;
        // The getter's new reference goes straight to the reader.
        CFPropertyListRef value = custom->getter ? custom->getter() : nullptr;
        // Copied bytewise, so outData needs no particular alignment; outDataSize is optional on
        // this path.
        std::memcpy(outData, &value, sizeof value);
        if (outDataSize)
            *outDataSize = sizeof value;
        return kAudioHardwareNoError;
    }
    if (!Answers(address))
        return kAudioHardwareUnknownPropertyError;
    const std::optional<PropertyValue> value = ReadProperty(address, qualifier);
    if (!value)
        return kAudioHardwareUnknownPropertyError;
    // CopyTo decides how a buffer smaller than the value is handled.
    return value->CopyTo(inDataSize, outDataSize, outData);
}

OSStatus Object::SetPropertyData(pid_t, const AudioObjectPropertyAddress& address, const Qualifier&,
                                 UInt32 inDataSize, const void* inData) {
    if (const auto custom = FindCustomProperty(address.mSelector)) {
        // A set needs exactly one reference's size, where a get accepts a larger buffer.
        if (inDataSize != sizeof(CFPropertyListRef) || !inData)
            return kAudioHardwareBadPropertySizeError;
        CFPropertyListRef value = nullptr;
        std::memcpy(&value, inData, sizeof value);
        // Without a setter the write succeeds and the value is dropped.
        if (custom->setter)
            custom->setter(value);
        return kAudioHardwareNoError;
    }
    if (!Answers(address))
        return kAudioHardwareUnknownPropertyError;
    // The checks run unknown, then read-only, then null data, so WriteProperty overrides may
    // assume inData is non-null.
    if (!IsSettable(address))
        return kAudioHardwareUnsupportedOperationError;
    if (!inData)
        return kAudioHardwareIllegalOperationError;
    return WriteProperty(address, inDataSize, inData);
}

} // namespace aspl
