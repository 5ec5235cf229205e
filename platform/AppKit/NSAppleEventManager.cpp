/*
 * Tracks the Apple event being handled in one file-level pointer: handleAppleEvent sets it while
 * its handler runs and currentAppleEvent reads it. launchEvent builds the open-application event
 * from the program's arguments.
 */
#include <AppKit/NSAppleEventManager.h>

#include <algorithm>

namespace {

// Only the main thread handles events, so the current one needs no lock.
const NSAppleEventDescriptor* current = nullptr;

} // namespace

std::optional<OSType> NSAppleEventDescriptor::enumCodeValueOfParameter(AEKeyword keyword) const {
    const auto it = parameters_.find(keyword);
    if (it == parameters_.end())
        return std::nullopt;
    return it->second;
}

NSAppleEventManager& NSAppleEventManager::sharedAppleEventManager() {
    static NSAppleEventManager manager;
    return manager;
}

const NSAppleEventDescriptor* NSAppleEventManager::currentAppleEvent() const {
    return current;
}

namespace appkit {

NSAppleEventDescriptor launchEvent(const std::vector<std::string>& arguments) {
    NSAppleEventDescriptor event(kCoreEventClass, kAEOpenApplication);
    // Only a whole argument exactly equal to loginItemLaunchArgument marks the login-item launch.
    if (std::find(arguments.begin(), arguments.end(), loginItemLaunchArgument) != arguments.end())
        event.setEnumCodeValue(keyAEPropData, keyAELaunchedAsLogInItem);
    return event;
}

void handleAppleEvent(const NSAppleEventDescriptor& event, const std::function<void()>& handler) {
    const NSAppleEventDescriptor* outer = current;
    current = &event;
    // Restoring in a destructor puts the outer event back even if the handler throws, so nested
    // calls unwind to the event that was current before them.
    struct Restore {
        const NSAppleEventDescriptor* outer;
        ~Restore() { current = outer; }
    } restore{outer};
    handler();
}

} // namespace appkit
