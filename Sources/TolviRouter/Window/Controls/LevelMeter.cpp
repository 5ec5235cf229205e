#include "Controls/LevelMeter.h"

#include "Look/Shapes.h"
#include "Look/Theme.h"

#include <QPaintEvent>
#include <QPainter>

#include <cmath>

namespace router {

LevelMeter::LevelMeter(QWidget* parent)
    : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

double LevelMeter::fraction(float peak) {
    if (!(peak > 0.0f))
        return 0;
    const double f = (20.0 * std::log10(double(peak)) + 60.0) / 60.0;
    if (!(f > 0))
        return 0;
    return std::min(f, 1.0);
}

void LevelMeter::setPeak(std::span<const float> peak) {
    for (int i = 0; i < 2; ++i) {
        Level level;
        if (std::size_t(i) < peak.size()) {
            level.fraction = fraction(peak[i]);
            level.clipping = peak[i] >= 0.999f;
        }
        if (level == levels_[i])
            continue;
        levels_[i] = level;
        update(trackRect(i).toAlignedRect());
    }
}

void LevelMeter::setTint(const Ink& tint) {
    if (tint_ == tint)
        return;
    tint_ = tint;
    update();
}

QRectF LevelMeter::trackRect(int index) const {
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
    QPainter painter(this);
    painter.setClipRegion(event->region());
    const QPalette& p = palette();
    const QColor backdrop = Theme::cardBackground(p);
    painter.fillRect(rect(), backdrop);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor track = Theme::blend(backdrop, Theme::primary(p, 0.08));
    for (int i = 0; i < 2; ++i) {
        const Bar b = bar(i);
        if (!event->region().intersects(b.track.toAlignedRect()))
            continue;
        painter.fillPath(capsule(b.track), track);
        if (b.level.width() > 0)
            painter.fillPath(capsule(b.level), b.color);
    }
}

} // namespace router
