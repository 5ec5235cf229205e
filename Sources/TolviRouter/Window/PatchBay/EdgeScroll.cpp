/*
 * Scrolls the nearest scroll area around the dragged widget while follow() reports a pointer near
 * its viewport's top or bottom. A 16 ms timer calls scrollStep(). step() picks the direction, and
 * it picks the speed from how deep the pointer sits in the 28-point zone. Each step emits
 * scrolled(), so the owner can map the unchanged screen position again through pointer(). The
 * timer stops once the pointer leaves the zones, the bar reaches its end, or stop() is called.
 */
#include "PatchBay/EdgeScroll.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace router {

EdgeScroll::EdgeScroll(QWidget& widget)
    : QObject(&widget)
    , widget_(widget)
    , timer_(new QTimer(this)) {
    timer_->setInterval(kIntervalMs);
    connect(timer_, &QTimer::timeout, this, &EdgeScroll::scrollStep);
}

QAbstractScrollArea* EdgeScroll::area() const {
    // Only an ancestor that is an area's viewport counts, so a widget inside an area's scroll bars
    // or corner finds none.
    for (QWidget* w = widget_.parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
        if (area && area->viewport() == w)
            return area;
    }
    return nullptr;
}

void EdgeScroll::follow(QPointF global) {
    global_ = global;
    if (step() != 0) {
        // QTimer::start() restarts the interval, so it is called only when the timer is idle;
        // otherwise constant moves would hold off every step.
        if (!timer_->isActive())
            timer_->start();
    } else {
        timer_->stop();
    }
}

void EdgeScroll::stop() {
    timer_->stop();
}

bool EdgeScroll::scrolling() const {
    return timer_->isActive();
}

QPointF EdgeScroll::pointer() const {
    return widget_.mapFromGlobal(global_);
}

int EdgeScroll::step() const {
    const QAbstractScrollArea* around = area();
    // When there is no area, or the content fits (maximum 0), there is no step.
    if (!around || around->verticalScrollBar()->maximum() <= 0)
        return 0;
    const QWidget* viewport = around->viewport();
    const qreal y = viewport->mapFromGlobal(global_).y();
    const QScrollBar* bar = around->verticalScrollBar();
    // Deeper into the edge's zone (or past the edge) scrolls faster.
    const auto speed = [](qreal depth) {
        // At 7 points from the top the depth is 21 and the step is ceil(18·21/28) = 14 up. Above
        // the edge the depth passes 28 and clamps to 18. Just inside the zone the result rounds up
        // to 1.
        return std::clamp(int(std::ceil(kMaximumStep * depth / kZone)), 1, kMaximumStep);
    };
    // The bar's bounds are checked as well, so step() is 0 once it can go no further, and the
    // timer stops.
    if (y < kZone && bar->value() > bar->minimum())
        return -speed(kZone - y);
    if (y > viewport->height() - kZone && bar->value() < bar->maximum())
        return speed(y - (viewport->height() - kZone));
    return 0;
}

void EdgeScroll::scrollStep() {
    // Both are checked again on every tick: the area may have gone, or the bar may have reached
    // its end since the last follow().
    const int by = step();
    QAbstractScrollArea* around = area();
    if (by == 0 || !around) {
        timer_->stop();
        return;
    }
    QScrollBar* bar = around->verticalScrollBar();
    bar->setValue(bar->value() + by);
    emit scrolled();
}

} // namespace router
