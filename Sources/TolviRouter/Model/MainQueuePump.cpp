#include "MainQueuePump.h"

#include <Dispatch/Dispatch.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>

namespace router {

namespace {

const QEvent::Type wakeupEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// The part of the pump that the wake-up hook reaches from other threads. The hook may still be running
// when the pump goes away, so the pump clears `target` under the mutex before it is destroyed, and the
// hook posts only under that mutex.
struct MainQueuePump::Wakeup {
    std::mutex mutex;
    QObject* target = nullptr;       // guarded by mutex
    std::atomic<bool> posted{false}; // an event is on its way; further wake-ups need none

    void wake() {
        if (posted.exchange(true, std::memory_order_acq_rel))
            return;
        std::lock_guard lock(mutex);
        if (target)
            QCoreApplication::postEvent(target, new QEvent(wakeupEvent));
    }
};

MainQueuePump& MainQueuePump::install() {
    static QPointer<MainQueuePump> pump;
    if (!pump)
        pump = new MainQueuePump(QCoreApplication::instance());
    return *pump;
}

MainQueuePump::MainQueuePump(QObject* parent)
    : QObject(parent)
    , wakeup_(std::make_shared<Wakeup>())
    , timer_(new QTimer(this)) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer_, &QTimer::timeout, this, &MainQueuePump::service);
    wakeup_->target = this;
    dispatch::setMainQueueWakeup([wakeup = wakeup_] { wakeup->wake(); });
    // Work queued before the pump existed runs on the first pass of the loop.
    wakeup_->wake();
}

MainQueuePump::~MainQueuePump() {
    dispatch::setMainQueueWakeup(nullptr);
    std::lock_guard lock(wakeup_->mutex);
    wakeup_->target = nullptr;
}

bool MainQueuePump::event(QEvent* event) {
    if (event->type() != wakeupEvent)
        return QObject::event(event);
    service();
    return true;
}

void MainQueuePump::service() {
    // Cleared before draining: work queued from now on posts a new event and is not missed.
    wakeup_->posted.store(false, std::memory_order_release);
    dispatch::drainMainQueue();
    arm();
}

void MainQueuePump::arm() {
    const std::optional<dispatch_time_t> deadline = dispatch::nextMainQueueDeadline();
    if (!deadline) {
        timer_->stop();
        return;
    }
    const dispatch_time_t now = dispatch::now();
    const uint64_t left = *deadline > now ? *deadline - now : 0;
    // Rounded up to whole milliseconds, so the timer never fires before the work is due.
    const uint64_t ms = std::min<uint64_t>((left + 999'999) / 1'000'000, std::numeric_limits<int>::max());
    timer_->start(std::chrono::milliseconds(ms));
}

} // namespace router
