// A two-bar peak meter for channels 0 and 1: each bar spans -60 dBFS (empty) to 0 dBFS (full), linear in
// decibels, in the tint colour, and red from 0.999 of full scale up. Peaks are drawn as they come, with
// no smoothing, decay or hold: the engine starts new peaks with every snapshot.
//
// Meters change 30 times a second on every card, so a meter repaints only where a bar's level moved
// by enough to be seen, and paints its own backdrop (the card colour it sits on), which spares Qt
// drawing the card behind it.
#pragma once

#include "Look/Ink.h"

#include <QColor>
#include <QRectF>
#include <QWidget>

#include <array>
#include <span>

namespace router {

class LevelMeter : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kGap = 3;
    // How far, in device pixels, a level's end may move unseen: no pixel changes enough to repaint.
    static constexpr qreal kUnseenMove = 0.25;

    struct Bar {
        QRectF track; // the whole bar
        QRectF level; // the filled part, from the track's left edge
        QColor color; // of the level
    };

    explicit LevelMeter(QWidget* parent = nullptr);

    // The linear peak of each channel (0 silence, 1 full scale); missing channels count as silence.
    void setPeak(std::span<const float> peak);
    void setTint(const Ink& tint);
    QColor tint() const { return tint_.resolve(palette()); }

    // Bar 0 or 1 as drawn now, in the meter's coordinates.
    Bar bar(int index) const;
    // The filled fraction (0 to 1) of a linear peak; not a number or silence gives 0.
    static double fraction(float peak);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Level {
        double fraction = 0;
        bool clipping = false;
        friend bool operator==(const Level&, const Level&) = default;
    };

    QRectF trackRect(int index) const;

    std::array<Level, 2> levels_{};
    std::array<double, 2> painted_{}; // the fraction each bar was last painted at
    Ink tint_ = Theme::Tone::accent;
};

} // namespace router
