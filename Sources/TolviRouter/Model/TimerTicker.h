// The program's tick: a precise Qt timer, which also fires while a menu is open or a window is resized
// (both run the event loop).
#pragma once

#include "Ticker.h"

#include <QTimer>

namespace router {

class TimerTicker : public Ticker {
public:
    TimerTicker();

    void start(std::chrono::milliseconds interval) override;
    void setInterval(std::chrono::milliseconds interval) override;
    void stop() override;

private:
    QTimer timer_;
};

} // namespace router
