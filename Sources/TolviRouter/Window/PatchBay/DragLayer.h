// The cable being dragged out of an input's dot, drawn over everything and taking no clicks: a dashed
// curve in the source's colour from the dot to the pointer, or to the port of the output under the
// pointer, and red with "Release to disconnect" beside the pointer when letting go there would
// disconnect. The layer is hidden while no cable is dragged, so it costs nothing then.
#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace router {

class DragLayer : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal kWidth = 3;
    // Where "Release to disconnect" sits: its centre this far left of and above the pointer.
    static constexpr QPointF kLabelOffset{-70, -18};
    static constexpr const char* kDisconnectLabel = "Release to disconnect";

    // What is drawn, in the layer's coordinates.
    struct Picture {
        QPointF from;
        QPointF to;
        QColor color;
        // Set when releasing would disconnect: the pointer, which the label follows.
        std::optional<QPointF> disconnectAt;
        // Where the cable may show: the part of the patch bay in view. None: anywhere on the layer.
        std::optional<QRectF> clip;

        friend bool operator==(const Picture&, const Picture&) = default;
    };

    explicit DragLayer(QWidget* parent = nullptr);

    // None hides the layer. Only the parts that change are repainted.
    void setPicture(std::optional<Picture> picture);
    const std::optional<Picture>& picture() const { return picture_; }
    // The label's capsule as drawn now; empty without one.
    QRectF labelRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF bounds(const Picture& picture) const;
    QRectF labelRect(const Picture& picture) const;

    std::optional<Picture> picture_;
};

} // namespace router
