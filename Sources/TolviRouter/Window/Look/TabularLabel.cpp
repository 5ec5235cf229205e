/*
 * Draws one line of text with every digit centred in a cell as wide as the font's widest digit, so
 * the width holds steady while numbers change. textWidth and paintText share that measure, so
 * sizeHint and painting agree. setText asks the layout for a new size only when the text grows; a
 * shorter text only repaints, so neighbours are not pushed about on each change.
 */
#include "Look/TabularLabel.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace router {

namespace {

// Widest advance among '0' to '9'. In a proportional font these differ, and this width becomes
// every digit's cell.
qreal digitCell(const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (char d = '0'; d <= '9'; ++d)
        widest = std::max(widest, metrics.horizontalAdvance(QLatin1Char(d)));
    return widest;
}

} // namespace

TabularLabel::TabularLabel(QWidget* parent)
    : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TabularLabel::setText(const QString& text) {
    if (text_ == text)
        return;
    // Measured before text_ is replaced, since the old width is needed for the comparison.
    const bool wider = textWidth(font(), text) > textWidth(font(), text_);
    text_ = text;
    setAccessibleName(text);
    if (wider)
        updateGeometry();
    update();
}

void TabularLabel::setColor(const Ink& color) {
    if (color_ == color)
        return;
    color_ = color;
    update();
}

void TabularLabel::setAlignment(Qt::Alignment alignment) {
    if (alignment_ == alignment)
        return;
    alignment_ = alignment;
    update();
}

qreal TabularLabel::textWidth(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    qreal width = 0;
    for (const QChar c : text)
        width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    return width;
}

void TabularLabel::paintText(QPainter& painter, const QRectF& rect, Qt::Alignment alignment,
                             const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    const qreal cell = digitCell(metrics);
    const qreal width = textWidth(font, text);
    qreal x = rect.left();
    if (alignment & Qt::AlignRight)
        x = rect.right() - width;
    else if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - width / 2;
    // Centres the glyphs vertically: with an ascent of 12 and a descent of 3, the baseline sits
    // 4.5 below the rect's centre.
    const qreal baseline = rect.center().y() + (metrics.ascent() - metrics.descent()) / 2;
    painter.setFont(font);
    for (const QChar c : text) {
        const qreal advance = metrics.horizontalAdvance(c);
        if (c.isDigit()) {
            // A narrow digit is centred in its cell: an advance of 6 in a cell of 8 is drawn 1
            // pixel in.
            painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(c));
            x += cell;
        } else {
            painter.drawText(QPointF(x, baseline), QString(c));
            x += advance;
        }
    }
}

QSize TabularLabel::sizeHint() const {
    return QSize(int(std::ceil(textWidth(font(), text_))), int(std::ceil(QFontMetricsF(font()).height())));
}

void TabularLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color());
    paintText(painter, QRectF(rect()), alignment_, font(), text_);
}

void TabularLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace router
