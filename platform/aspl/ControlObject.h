// The base of the controls a device publishes: what every control answers alike, the scope and
// element of the device it acts on.
#pragma once

#include <aspl/Object.h>

namespace aspl {

class ControlObject : public Object {
public:
    AudioObjectPropertyScope GetScope() const { return scope_; }
    AudioObjectPropertyElement GetElement() const { return element_; }

protected:
    ControlObject(std::shared_ptr<const Context> context, AudioClassID classID, AudioClassID baseClassID,
                  AudioObjectPropertyScope scope, AudioObjectPropertyElement element);

    bool Answers(const AudioObjectPropertyAddress& address) const override;
    std::optional<PropertyValue> ReadProperty(const AudioObjectPropertyAddress& address,
                                              const Qualifier& qualifier) const override;

private:
    // immutable
    const AudioObjectPropertyScope scope_;
    const AudioObjectPropertyElement element_;
};

} // namespace aspl
