// SIGINT, SIGTERM and SIGHUP (Ctrl-C in a terminal, the session ending, the terminal closing) quit the
// program the normal way: the event loop ends and the delegate's termination runs (recordings finished,
// the patch saved). A second signal while that runs ends the program at once.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace shell {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // One per process; installs the handlers.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    // On the main thread, once per signal.
    void terminationRequested(int signal);

private:
    QSocketNotifier* notifier_;
};

} // namespace shell
