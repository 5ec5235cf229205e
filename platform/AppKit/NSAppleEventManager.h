// The Apple event that is being handled, as the application reads it while it launches: the
// open-application event, with the property-data parameter set to "launched as login item" when the
// system started the program as a login item. Here the program's arguments say which: the login item's
// launch passes `appkit::loginItemLaunchArgument` (see ServiceManagement's SMAppService).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef uint32_t AEEventClass;
typedef uint32_t AEEventID;
typedef uint32_t AEKeyword;
typedef uint32_t OSType;

enum : uint32_t {
    kCoreEventClass = 'aevt',
    kAEOpenApplication = 'oapp',
    keyAEPropData = 'prdt',
    keyAELaunchedAsLogInItem = 'lgit',
};

// One event and its enumerated parameters.
class NSAppleEventDescriptor {
public:
    NSAppleEventDescriptor(AEEventClass eventClass, AEEventID eventID)
        : eventClass_(eventClass)
        , eventID_(eventID) {}

    AEEventClass eventClass() const { return eventClass_; }
    AEEventID eventID() const { return eventID_; }
    // The enumerated value of a parameter; none when the event has no such parameter.
    std::optional<OSType> enumCodeValueOfParameter(AEKeyword keyword) const;
    void setEnumCodeValue(AEKeyword keyword, OSType value) { parameters_[keyword] = value; }

private:
    AEEventClass eventClass_;
    AEEventID eventID_;
    std::map<AEKeyword, OSType> parameters_;
};

class NSAppleEventManager {
public:
    static NSAppleEventManager& sharedAppleEventManager();
    // The event being handled on the main thread now; null outside an event handler.
    const NSAppleEventDescriptor* currentAppleEvent() const;

private:
    NSAppleEventManager() = default;
};

namespace appkit {

// The argument with which the login item starts the program.
inline constexpr std::string_view loginItemLaunchArgument = "--launched-as-login-item";

// The launch event the program's arguments stand for: the open-application event, marked as a login
// item's launch when the arguments hold loginItemLaunchArgument.
NSAppleEventDescriptor launchEvent(const std::vector<std::string>& arguments);

// Handles `event`: it is the current event while `handler` runs (on the main thread).
void handleAppleEvent(const NSAppleEventDescriptor& event, const std::function<void()>& handler);

} // namespace appkit
