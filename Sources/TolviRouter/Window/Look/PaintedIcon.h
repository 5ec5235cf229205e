// An icon drawn afresh for every size and pixel ratio it is asked for, rather than scaled from one
// picture, so that it is as crisp in a 16-pixel title bar or menu-bar item as it is large.
#pragma once

#include <QIcon>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

class QPainter;

namespace router {

class PaintedIcon {
public:
    // Paints the icon into `rect` for the icon's `mode` (normal, disabled, …).
    using Paint = std::function<void(QPainter& painter, const QRectF& rect, QIcon::Mode mode)>;

    // `key` names the kind of icon; `sizes` are those it offers to whoever asks which it has.
    static QIcon make(const QString& key, Paint paint, QList<QSize> sizes);
};

} // namespace router
