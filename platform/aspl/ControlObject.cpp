/*
 * Implements what every control answers alike: its scope and element, fixed at construction, with
 * every other property left to Object.
 */
#include <aspl/ControlObject.h>

namespace aspl {

ControlObject::ControlObject(std::shared_ptr<const Context> context, AudioClassID classID,
                             AudioClassID baseClassID, AudioObjectPropertyScope scope,
                             AudioObjectPropertyElement element)
    : Object(std::move(context), classID, baseClassID)
    , scope_(scope)
    , element_(element) {}

// Claims the two control selectors so they are reported as present; every other selector defers to
// Object.
bool ControlObject::Answers(const AudioObjectPropertyAddress& address) const {
    switch (address.mSelector) {
    case kAudioControlPropertyScope:
    case kAudioControlPropertyElement:
        return true;
    default:
        return Object::Answers(address);
    }
}

std::optional<PropertyValue> ControlObject::ReadProperty(const AudioObjectPropertyAddress& address,
                                                         const Qualifier& qualifier) const {
    switch (address.mSelector) {
    case kAudioControlPropertyScope:
        // Both are returned as scalars of the values fixed at construction.
        return PropertyValue::Scalar(scope_);
    case kAudioControlPropertyElement:
        return PropertyValue::Scalar(element_);
    default:
        return Object::ReadProperty(address, qualifier);
    }
}

} // namespace aspl
