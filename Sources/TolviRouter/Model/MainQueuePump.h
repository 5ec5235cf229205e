// Services the main dispatch queue from the Qt event loop, which is the program's main run loop: the
// host's property listeners, the device watcher, the microphone permission's answer and delayed saves
// all run on the Qt main thread through it.
//
// Nothing polls. Work queued from any thread wakes the loop with one posted event (several wake-ups
// before the loop gets to it share that event), and the event runs every block that is due, so a block
// queued from another thread runs within one pass of the event loop. Delayed work arms one single-shot
// precise timer for the earliest deadline. Deadlines are on the dispatch clock: when a test installs a
// virtual clock that stands still, the timer looks again after the time that was left, and a test that
// moves the clock calls service() itself.
//
// One pump per process, made on first use and owned by the application object.
#pragma once

#include <QObject>

#include <memory>

class QTimer;

namespace router {

class MainQueuePump : public QObject {
    Q_OBJECT

public:
    // The process's pump; made on the first call, which must be on the main thread after the
    // QCoreApplication exists. It lives until the application object is destroyed.
    static MainQueuePump& install();
    ~MainQueuePump() override;

    // Runs every block that is due now and arms the timer for the next deadline.
    void service();

protected:
    bool event(QEvent* event) override;

private:
    struct Wakeup;

    explicit MainQueuePump(QObject* parent);
    void arm();

    std::shared_ptr<Wakeup> wakeup_; // shared with the hook, which may run on any thread
    QTimer* timer_;
};

} // namespace router
