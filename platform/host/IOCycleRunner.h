// Paces the I/O cycles of the running devices in real time, all on one thread: it sleeps until a cycle
// is due and then runs every cycle that is due, in time order of the devices' deadlines.
//
// Waking a thread costs far more here than a cycle does, so cycles that fall due close together share
// one wake-up: a cycle runs no earlier than its host time and at most a quarter of its device's buffer
// period (never more than 4 ms) after it. The time stamps a cycle carries are its device clock's own,
// whenever it runs. Under the virtual clock no thread runs; the host steps every running device from
// the thread that advances the clock instead.
//
// The thread exists while a device runs. One runner serves the process, as one host runs in it; it is
// never destroyed, so that devices that end as the process ends can still stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace host {

class IODevice;

class IOCycleRunner {
public:
    static IOCycleRunner& shared();
    IOCycleRunner(const IOCycleRunner&) = delete;
    IOCycleRunner& operator=(const IOCycleRunner&) = delete;

    // Runs the cycles of a device that started, unless the virtual clock is active.
    void start(const std::shared_ptr<IODevice>& device);
    // The device stopped (unless it runs again by now): its cycles end. When no device runs any more,
    // waits for the thread to end, unless called on the thread itself.
    void stop(const IODevice& device);
    // The timing of a device changed: the thread recomputes its next wake-up.
    void poke();
    bool onRunnerThread() const { return std::this_thread::get_id() == threadID_.load(); }

private:
    IOCycleRunner() = default;
    void run();
    // Host ticks that a cycle of `device` may run after its host time.
    static uint64_t allowedLateness(const IODevice& device);
    // Under mutex_: forgets devices that are gone or stopped, and copies every other one into
    // `devices` (which may hold stopped ones too: they are released outside the lock).
    void collect(std::vector<std::shared_ptr<IODevice>>& devices);
    // Runs every cycle due by `now`, earliest first; returns when the next one must run at the latest.
    static uint64_t runDue(const std::vector<std::shared_ptr<IODevice>>& devices, uint64_t now);
    // Under mutex_, not on the thread: once no device runs, waits for the thread to end and joins it.
    void joinIfIdle(std::unique_lock<std::mutex>& lock);

    struct Entry {
        const IODevice* key;
        std::weak_ptr<IODevice> device;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable ended_;
    // Guarded by mutex_:
    std::vector<Entry> devices_;
    std::thread thread_;
    bool ending_ = false;  // the thread found no running device and ends
    bool changed_ = false; // devices or their timing changed since the thread last looked
    std::atomic<std::thread::id> threadID_{};
};

} // namespace host
