// launchd's job for the simulated Mac's audio server ("coreaudiod"): the server's process ID, and the
// quit, kill and restart requests that the Mac's command-line tools in the host's root (see
// SystemTools) send it. launchd starts a new server whenever the old one ends, so every request that
// ends the server restarts the host's audio server (drivers reloaded from the plug-in folder) and gives
// it a new process ID.
//
// The files live under <root>/var/run: coreaudiod.pid holds the running server's process ID, and the
// tools drop requests ("signal TERM", "signal KILL", "kickstart -k") as request.* files into
// launchd/, which a thread of this job watches with inotify: it costs nothing while nothing comes.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host {

class AudioServerJob {
public:
    // `restart` ends the audio server and starts a new one; it runs on the job's thread.
    AudioServerJob(std::filesystem::path root, std::function<void()> restart);
    ~AudioServerJob();
    AudioServerJob(const AudioServerJob&) = delete;
    AudioServerJob& operator=(const AudioServerJob&) = delete;

    // Writes the process ID and starts watching for requests; requests left from an earlier run are
    // dropped. Throws std::runtime_error when the folders cannot be made or watched.
    void start();
    // Stops watching and removes the process ID file: no server runs. Idempotent.
    void stop();

    pid_t pid() const { return pid_.load(); }

    // --- Faults for tests: a server that ignores a polite quit, a service restart that does nothing ---
    void setIgnoresQuit(bool ignores) { ignoresQuit_ = ignores; }
    void setKickstartFails(bool fails) { kickstartFails_ = fails; }
    // The requests received so far, oldest first.
    std::vector<std::string> requests() const;

private:
    void watch();
    void handle(const std::string& request);
    void writePid();

    const std::filesystem::path run_;
    const std::function<void()> restart_;
    std::atomic<pid_t> pid_{0};
    std::atomic<bool> ignoresQuit_{false};
    std::atomic<bool> kickstartFails_{false};
    int inotify_ = -1;
    int wake_ = -1; // an eventfd that ends the watch
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_; // guarded by mutex_
};

} // namespace host
