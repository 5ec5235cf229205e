/*
 * Runs the ticker's action from a precise QTimer: each timeout calls fire(), and start,
 * setInterval and stop go straight to that timer.
 */
#include "TimerTicker.h"

namespace router {

TimerTicker::TimerTicker() {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] { fire(); });
}

void TimerTicker::start(std::chrono::milliseconds interval) {
    timer_.start(interval);
}

void TimerTicker::setInterval(std::chrono::milliseconds interval) {
    timer_.setInterval(interval);
}

void TimerTicker::stop() {
    timer_.stop();
}

} // namespace router
