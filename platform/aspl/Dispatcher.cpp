#include <aspl/Dispatcher.h>
#include <aspl/Object.h>

namespace aspl {

AudioObjectID Dispatcher::RegisterObject(Object& object, AudioObjectID requestedID) {
    std::lock_guard lock(mutex_);
    AudioObjectID id = requestedID;
    if (id == 0 || objects_.count(id)) {
        while (objects_.count(nextID_) || nextID_ == 0)
            ++nextID_;
        id = nextID_++;
    }
    objects_[id] = &object;
    return id;
}

void Dispatcher::UnregisterObject(AudioObjectID objectID) {
    std::lock_guard lock(mutex_);
    objects_.erase(objectID);
}

std::shared_ptr<Object> Dispatcher::FindObject(AudioObjectID objectID) const {
    std::lock_guard lock(mutex_);
    auto it = objects_.find(objectID);
    // An object under destruction is still registered until its base destructor runs; its weak
    // handle has expired by then, so it is not found.
    return it == objects_.end() ? nullptr : it->second->weak_from_this().lock();
}

} // namespace aspl
