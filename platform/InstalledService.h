// The service that the simulated host installs into a stand-in and the stand-in asks on every call:
// read and replaced under a lock, and a replaced one released outside it (its destructor may call back
// into the stand-in). Included as <InstalledService.h>.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace platform {

template <typename Service>
class InstalledService {
public:
    std::shared_ptr<Service> get() const {
        std::lock_guard lock(mutex_);
        return service_;
    }
    void install(std::shared_ptr<Service> service) {
        std::shared_ptr<Service> previous; // released after the lock
        std::lock_guard lock(mutex_);
        previous = std::exchange(service_, std::move(service));
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Service> service_; // guarded by mutex_
};

} // namespace platform
