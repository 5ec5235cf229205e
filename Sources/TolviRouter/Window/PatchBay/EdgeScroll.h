// Scrolls the area a drag goes on in while the pointer is held near its top or bottom edge, so that a
// cable or a card can be dragged to what lies out of view: the nearer the edge, the faster. It scrolls
// the nearest scrolled area around the widget it is made for, if there is one.
#pragma once

#include <QObject>
#include <QPointF>

class QAbstractScrollArea;
class QTimer;
class QWidget;

namespace router {

class EdgeScroll : public QObject {
    Q_OBJECT

public:
    // How near an edge the pointer starts the scroll, and the most it scrolls in one step.
    static constexpr qreal kZone = 28;
    static constexpr int kMaximumStep = 18;
    static constexpr int kIntervalMs = 16;

    // `widget`: what is dragged; it moves with the content it belongs to.
    explicit EdgeScroll(QWidget& widget);

    // The pointer of the drag is at `global` (screen coordinates).
    void follow(QPointF global);
    void stop();
    bool scrolling() const;
    // The pointer, as last followed, in the dragged widget's coordinates now.
    QPointF pointer() const;

signals:
    // The content moved under the pointer, which stays where it was on the screen.
    void scrolled();

private:
    QAbstractScrollArea* area() const;
    // How far one step scrolls now: negative up, positive down, 0 outside the edges.
    int step() const;
    void scrollStep();

    QWidget& widget_;
    QTimer* timer_;
    QPointF global_;
};

} // namespace router
