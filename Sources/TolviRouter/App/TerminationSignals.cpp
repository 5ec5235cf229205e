/*
 * Carries SIGINT, SIGTERM and SIGHUP to the main thread: the handler writes the signal number as
 * one byte into a socket pair, and a notifier on the read end then emits terminationRequested.
 */
#include "TerminationSignals.h"

#include <QSocketNotifier>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace shell {
namespace {

int wakeFds[2] = {-1, -1};
std::atomic<int> received{0};
constexpr int handled[] = {SIGINT, SIGTERM, SIGHUP};

// Async-signal-safe: one write to the pipe that the event loop watches.
void onSignal(int signal) {
    // The first signal sees 0 and goes to the pipe; any later one sees at least 1.
    if (received.fetch_add(1) > 0) {
        // Asked twice: the user wants it over now.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
        return;
    }
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = write(wakeFds[1], &byte, 1);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent) {
    // Without the pair no handler is installed, so the signals keep their default action.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, wakeFds) != 0) {
        notifier_ = nullptr;
        return;
    }
    notifier_ = new QSocketNotifier(wakeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        if (read(wakeFds[0], &byte, 1) == 1)
            emit terminationRequested(byte);
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls that the handler interrupts resume instead of failing.
    action.sa_flags = SA_RESTART;
    for (int s : handled)
        sigaction(s, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
    for (int s : handled)
        std::signal(s, SIG_DFL);
    for (int& fd : wakeFds) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

} // namespace shell
