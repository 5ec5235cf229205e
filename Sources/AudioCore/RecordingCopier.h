// The engine's worker for putting lost recordings back: runs file copies one after another on a thread
// of its own, away from the engine lock and the mixer thread, so that copying out an hour of audio
// holds up neither the mix nor the main thread. The thread exists only while there is something to
// copy; finish() waits for every copy, which is what stopping the engine (and quitting) does.
#pragma once

#include "FileCopy.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace audiocore {

class RecordingCopier {
public:
    // `failed` hears the error of each copy that could not be completed, on the copier's thread.
    explicit RecordingCopier(std::function<void(const std::string&)> failed);
    // Finishes every copy first.
    ~RecordingCopier();
    RecordingCopier(const RecordingCopier&) = delete;
    RecordingCopier& operator=(const RecordingCopier&) = delete;

    // Runs the copy after every copy added before it: a later copy may read what an earlier one wrote.
    void add(FileCopy copy);
    // Waits until every copy added so far is done.
    void finish();

private:
    void work();

    std::function<void(const std::string&)> failed_;
    std::mutex lock_;
    std::condition_variable idle_;
    std::deque<FileCopy> copies_; // guarded by lock_, as are the two below
    bool working_ = false;
    std::thread thread_;
};

} // namespace audiocore
