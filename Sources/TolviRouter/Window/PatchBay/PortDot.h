// The dot at either end of a cable. An input's dot is the handle a cable is dragged from: a coloured
// 14 point dot in a white ring, which takes presses anywhere within 15 points of its centre and turns
// them into a drag once the pointer has moved 2 points. An output's dot only marks where cables end: it
// is grey, or the accent colour while the output is the drop target, and lets every click through.
//
// The dots stick out of the cards' edges, so the patch bay places them, centred on a card's border.
#pragma once

#include "Look/Ink.h"
#include "PatchBay/DragHandle.h"
#include "PatchBay/Port.h"

namespace router {

class PortDot : public DragHandle {
    Q_OBJECT

public:
    static constexpr qreal kDiameter = 14;
    static constexpr qreal kRingWidth = 2;
    static constexpr qreal kHitDiameter = 30; // 8 points more in radius than the dot
    static constexpr qreal kDragThreshold = 2;

    PortDot(const Port& port, QWidget* parent = nullptr);

    const Port& port() const { return port_; }
    void setColor(const Ink& color);
    QColor color() const { return color_.resolve(palette()); }
    // How opaque the dot is drawn: it fades with its card.
    void setOpacity(qreal opacity);
    qreal opacity() const { return opacity_; }
    // Places the dot's centre at `centre`, in the parent's coordinates, also between pixels (a card of
    // an odd height has its middle there), and the centre as placed.
    void setCentre(QPointF centre);
    QPointF centre() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Port port_;
    Ink color_ = Theme::Tone::tertiary;
    qreal opacity_ = 1.0;
    QPointF offset_; // from the widget's middle to the dot's centre, less than a pixel
};

} // namespace router
