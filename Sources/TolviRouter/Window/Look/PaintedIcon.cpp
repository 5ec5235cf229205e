/*
 * Wraps a paint callback in a QIcon engine: every pixmap request makes a transparent pixmap at the
 * asked size and pixel ratio and runs the callback on it, so nothing is scaled from a stored
 * picture.
 */
#include "Look/PaintedIcon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

#include <utility>

namespace router {

namespace {

class Engine : public QIconEngine {
public:
    Engine(QString key, PaintedIcon::Paint paint, QList<QSize> sizes)
        : key_(std::move(key))
        , paint_(std::move(paint))
        , sizes_(std::move(sizes)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        paint_(*painter, QRectF(rect), mode);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        // The pixmap has size × scale device pixels but a ratio of scale, so the painter still
        // works in the logical size passed to paint.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    // Copies share the same callback, key and sizes.
    QIconEngine* clone() const override { return new Engine(key_, paint_, sizes_); }
    QString key() const override { return key_; }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return sizes_; }

private:
    QString key_;
    PaintedIcon::Paint paint_;
    QList<QSize> sizes_;
};

} // namespace

QIcon PaintedIcon::make(const QString& key, Paint paint, QList<QSize> sizes) {
    return QIcon(new Engine(key, std::move(paint), std::move(sizes)));
}

} // namespace router
