// The registry of a driver's objects: hands out object IDs and finds an object by its ID for the
// server's property calls.
#pragma once

#include <CoreAudio/CoreAudioTypes.h>

#include <map>
#include <memory>
#include <mutex>

namespace aspl {

class Object;

// Thread-safe; not for real-time threads (it takes a mutex).
class Dispatcher {
public:
    // Registers the object under a new ID, or under the given one (the plug-in object is always 1).
    AudioObjectID RegisterObject(Object& object, AudioObjectID requestedID = 0);
    void UnregisterObject(AudioObjectID objectID);
    // Null when no live object has the ID.
    std::shared_ptr<Object> FindObject(AudioObjectID objectID) const;

private:
    mutable std::mutex mutex_;
    // guarded by mutex_
    std::map<AudioObjectID, Object*> objects_;
    AudioObjectID nextID_ = 2;
};

} // namespace aspl
