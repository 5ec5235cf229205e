// A one-line text whose digits all take the same width, so that a changing number does not make its
// neighbours jitter: the percent beside a volume slider, a running clock. The window's font has
// proportional digits; this view sets every digit in a cell as wide as the widest one.
#pragma once

#include "Look/Ink.h"

#include <QColor>
#include <QFont>
#include <QWidget>

class QPainter;

namespace router {

class TabularLabel : public QWidget {
    Q_OBJECT

public:
    explicit TabularLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const { return text_; }
    // The secondary label colour unless set.
    void setColor(const Ink& color);
    QColor color() const { return color_.resolve(palette()); }
    void setAlignment(Qt::Alignment alignment);

    // The width `text` takes in `font` with equal-width digits, and drawing it that way.
    static qreal textWidth(const QFont& font, const QString& text);
    static void paintText(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QFont& font,
                          const QString& text);

    QSize sizeHint() const override;

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString text_;
    Ink color_ = Theme::Tone::secondary;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
};

} // namespace router
