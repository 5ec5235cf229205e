/*
 * Shows two channel peaks as filled capsules scaled in decibels. setPeak turns each peak into a
 * Level through fraction(), stores it, and asks for a repaint of only the span that changed.
 * paintEvent then records in painted_ the fraction each bar it covers is drawn at. setPeak
 * measures each move against painted_, what is on screen, rather than against the previous level.
 * bar() and trackRect() give setPeak, paintEvent and callers the same geometry.
 */
#include "Controls/LevelMeter.h"

#include "Look/Shapes.h"
#include "Look/Theme.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>
#include <utility>

namespace router {

LevelMeter::LevelMeter(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// -60 dB gives 0 and 0 dB gives 1; for example, a peak of 0.1 is -20 dB, giving (-20 + 60) / 60 =
// 0.667, and a peak above 1 comes out over 1 and is clamped.
double LevelMeter::fraction(float peak) {
    // Written as a negated comparison so that NaN falls to 0 along with silence and negative
    // input.
    if (!(peak > 0.0f))
        return 0;
    const double f = (20.0 * std::log10(double(peak)) + 60.0) / 60.0;
    if (!(f > 0))
        return 0;
    return std::min(f, 1.0);
}

void LevelMeter::setPeak(std::span<const float> peak) {
    // Always two bars: a shorter span leaves the missing bar at a default, silent Level, and
    // channels past the second are ignored.
    for (int i = 0; i < 2; ++i) {
        Level level;
        if (std::size_t(i) < peak.size()) {
            level.fraction = fraction(peak[i]);
            level.clipping = peak[i] >= 0.999f;
        }
        if (level == levels_[i])
            continue;
        // levels_ takes the new level even when the repaint below is skipped, so the next repaint
        // of the bar draws the latest value.
        const Level before = std::exchange(levels_[i], level);
        const QRectF track = trackRect(i);
        // Repaint where the level's end moved, with the rounded end and its antialiasing around it; all of
        // the level when it turned red or back. A move too small to change a pixel repaints nothing:
        // a steady tone measures a hair differently on every tick.
        if (level.clipping != before.clipping) {
            update(track.toAlignedRect());
            continue;
        }
        // Measured from painted_, not from the previous level, so skipped hair-width moves add up
        // until together they reach kUnseenMove; for example, on a 50-pixel track at ratio 2,
        // going from a painted 0.5 to 0.502 moves 0.2 device pixels and is skipped, but a later
        // 0.503 moves 0.3 and repaints.
        const qreal from = track.width() * std::min(level.fraction, painted_[i]);
        const qreal to = track.width() * std::max(level.fraction, painted_[i]);
        if ((to - from) * devicePixelRatioF() < kUnseenMove)
            continue;
        painted_[i] = level.fraction;
        // Widens the region by the bar's height plus a pixel on each side, so it covers the
        // rounded end and its antialiasing at both the old and new positions; the intersection
        // keeps it inside the track.
        const qreal reach = track.height() + 1;
        update(QRectF(track.left() + from - reach, track.top(), to - from + 2 * reach, track.height())
                   .intersected(track)
                   .toAlignedRect());
    }
}

void LevelMeter::setTint(const Ink& tint) {
    if (tint_ == tint)
        return;
    tint_ = tint;
    update();
}

QRectF LevelMeter::trackRect(int index) const {
    // The width less the gap, split in two; for example, a width of 100 gives bars 48.5 wide, the
    // second starting at 51.5.
    const qreal barWidth = (width() - kGap) / 2;
    return QRectF(index * (barWidth + kGap), 0, barWidth, height());
}

LevelMeter::Bar LevelMeter::bar(int index) const {
    const QRectF track = trackRect(index);
    const Level& level = levels_[index];
    return Bar{track, QRectF(track.topLeft(), QSizeF(track.width() * level.fraction, track.height())),
               level.clipping ? Theme::red(palette()) : tint()};
}

QSize LevelMeter::sizeHint() const {
    return QSize(100, 6);
}

void LevelMeter::paintEvent(QPaintEvent* event) {
    // Every repaint that reaches a track, a resize included, updates painted_, so it always
    // matches what was last drawn.
    for (int i = 0; i < 2; ++i)
        if (event->region().intersects(trackRect(i).toAlignedRect()))
            painted_[i] = levels_[i].fraction;
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const QPalette& p = palette();
    const QColor backdrop = Theme::cardBackground(p);
    // With WA_OpaquePaintEvent nothing is drawn behind the meter, so every pixel in the region is
    // filled here first.
    painter.fillRect(rect(), backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor track = Theme::blend(backdrop, Theme::primary(p, 0.08));
    for (int i = 0; i < 2; ++i) {
        const Bar b = bar(i);
        if (!event->region().intersects(b.track.toAlignedRect()))
            continue;
        painter.fillPath(capsule(b.track), track);
        // An empty level draws only the track.
        if (b.level.width() > 0)
            painter.fillPath(capsule(b.level), b.color);
    }
}

} // namespace router
