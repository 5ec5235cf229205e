/*
 * Plays launchd for the simulated audio server. start() clears old request files, sets up an
 * inotify watch and a wake eventfd, writes the first process ID and starts a thread in watch().
 * That thread reads the first line of each request.* file, deletes the file and passes the line to
 * handle(). handle() records the line and, for a request that ends the server, calls restart_ and
 * writes the next process ID. stop() wakes the thread through the eventfd, joins it, closes both
 * descriptors and removes the pid file.
 */
#include "AudioServerJob.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace host {
namespace {

// The process IDs of the simulated server count up from here, as a Mac's early system processes do.
constexpr pid_t firstServerPid = 170;

bool isRequest(const std::string& name) {
    return name.rfind("request.", 0) == 0;
}

} // namespace

AudioServerJob::AudioServerJob(fs::path root, std::function<void()> restart)
    : run_(std::move(root) / "var" / "run")
    , restart_(std::move(restart)) {}

AudioServerJob::~AudioServerJob() {
    stop();
}

void AudioServerJob::start() {
    // A second start() while the thread runs does nothing.
    if (thread_.joinable())
        return;
    const fs::path requests = run_ / "launchd";
    std::error_code error;
    fs::create_directories(requests, error);
    if (error)
        throw std::runtime_error("Could not make " + requests.string() + ": " + error.message());
    // Request files left from an earlier run are removed so they are not acted on now.
    for (const auto& entry : fs::directory_iterator(requests, error))
        fs::remove(entry.path(), error);
    inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (inotify_ < 0 || wake_ < 0 ||
        inotify_add_watch(inotify_, requests.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        const std::string reason = std::strerror(errno);
        // The thread has not started yet, so stop() here only closes whichever descriptor did
        // open.
        stop();
        throw std::runtime_error("Could not watch " + requests.string() + ": " + reason);
    }
    pid_ = firstServerPid;
    writePid();
    thread_ = std::thread([this] { watch(); });
}

void AudioServerJob::stop() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // Writing 1 makes wake_ readable, which ends the poll loop in watch().
        [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
        thread_.join();
    }
    for (int* fd : {&inotify_, &wake_}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    // The exchange lets only one stop() remove the pid file.
    if (pid_.exchange(0) != 0) {
        std::error_code ignored;
        fs::remove(run_ / "coreaudiod.pid", ignored);
    }
}

std::vector<std::string> AudioServerJob::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void AudioServerJob::watch() {
    const fs::path folder = run_ / "launchd";
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (true) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return;
        // The wake check comes first, so inotify events still pending at shutdown are dropped.
        if (fds[1].revents != 0)
            return;
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(inotify_, buffer, sizeof buffer);
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Each record is a header followed by len bytes of name, so stepping by both reaches
            // the next record in the buffer.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len > 0 ? event->name : "";
            if (!isRequest(name))
                continue;
            std::ifstream in(folder / name);
            std::string request;
            std::getline(in, request);
            std::error_code ignored;
            fs::remove(folder / name, ignored);
            if (!request.empty())
                handle(request);
        }
    }
}

void AudioServerJob::handle(const std::string& request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // KILL always ends the server, TERM unless quits are ignored, and kickstart -k unless
    // kickstarts fail; any other line is only recorded.
    const bool ends = request == "signal KILL" || (request == "signal TERM" && !ignoresQuit_) ||
                      (request == "kickstart -k" && !kickstartFails_);
    if (!ends)
        return;
    restart_();
    // Each restart gives the next ID: 170 becomes 171.
    ++pid_;
    writePid();
}

void AudioServerJob::writePid() {
    // Renamed into place, so that a reader never sees a half-written number.
    const fs::path temporary = run_ / ".coreaudiod.pid";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << pid_.load() << "\n";
    }
    std::error_code ignored;
    fs::rename(temporary, run_ / "coreaudiod.pid", ignored);
}

} // namespace host
