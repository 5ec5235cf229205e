// Paces the I/O cycles of one device in real time: a thread that sleeps until the host time of the
// device's next cycle and runs it. Under the virtual clock no thread runs; the host steps every running
// device from the thread that advances the clock instead.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace host {

class IODevice;

class IOCycleRunner {
public:
    explicit IOCycleRunner(IODevice& device)
        : device_(device) {}
    ~IOCycleRunner();
    IOCycleRunner(const IOCycleRunner&) = delete;
    IOCycleRunner& operator=(const IOCycleRunner&) = delete;

    // Starts the thread unless the virtual clock is active. Joins a thread that stopped itself first.
    void start();
    // Stops the thread and waits for it, unless called on the thread itself (then it only asks).
    void stop();
    // Asks the thread to end after its current cycle, without waiting.
    void requestStop();
    // The timing of the device changed: the thread recomputes its next deadline.
    void poke();
    bool onRunnerThread() const { return std::this_thread::get_id() == threadID_.load(); }

private:
    void run();

    IODevice& device_;
    std::thread thread_;
    std::atomic<std::thread::id> threadID_{};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopRequested_ = false; // guarded by mutex_
    bool poked_ = false;         // guarded by mutex_
};

} // namespace host
