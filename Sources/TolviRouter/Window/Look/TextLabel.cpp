/*
 * Extends QLabel with a colour role held as an Ink, hand-drawn elision and an optional whole-text
 * tooltip. The Ink is resolved against the parent's palette and stored as the label's own text
 * colour, and palette and parent changes resolve it again. While eliding, shownText cuts the text
 * to the contents width and paintEvent draws that. updateWholeText keeps the tooltip and
 * accessible name in step after changes to text, size, font or mode.
 */
#include "Look/TextLabel.h"

#include "Look/PlainText.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

namespace router {

TextLabel::TextLabel(const QString& text, const QFont& font, const Ink& color, QWidget* parent)
    : QLabel(text, parent)
    , color_(color) {
    setFont(font);
    setTextFormat(Qt::PlainText);
    applyColor();
}

void TextLabel::setText(const QString& text) {
    if (QLabel::text() == text)
        return;
    QLabel::setText(text);
    updateWholeText();
}

void TextLabel::setWholeTextAsToolTip(bool on) {
    if (wholeTextAsToolTip_ == on)
        return;
    wholeTextAsToolTip_ = on;
    updateWholeText();
}

void TextLabel::updateWholeText() {
    if (!wholeTextAsToolTip_)
        return;
    if (accessibleName() != text())
        setAccessibleName(text());
    // The tooltip holds the whole text only while it is cut; an uncut label gets an empty tip.
    const bool cut = elideMode_ != Qt::ElideNone && shownText() != text();
    const QString tip = cut ? asToolTip(text()) : QString();
    if (toolTip() != tip)
        setToolTip(tip);
}

void TextLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateWholeText();
}

void TextLabel::setColor(const Ink& color) {
    if (color_ == color)
        return;
    color_ = color;
    applyColor();
}

QColor TextLabel::color() const {
    return palette().color(QPalette::WindowText);
}

void TextLabel::applyColor() {
    // Resolved against the palette the label inherits, not its own, whose text colour is this one.
    const QPalette inherited = parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
    const QColor resolved = color_.resolve(inherited);
    // Setting the palette sends another change; an equal colour ends the round.
    if (palette().color(QPalette::WindowText) == resolved)
        return;
    // Only the text colour is the label's own; every other role keeps following the parent.
    QPalette own;
    own.setResolveMask(0);
    own.setColor(QPalette::WindowText, resolved);
    setPalette(own);
}

void TextLabel::setElideMode(Qt::TextElideMode mode) {
    if (elideMode_ == mode)
        return;
    elideMode_ = mode;
    updateGeometry();
    update();
    updateWholeText();
}

QString TextLabel::shownText() const {
    if (elideMode_ == Qt::ElideNone)
        return text();
    return fontMetrics().elidedText(text(), elideMode_, contentsRect().width());
}

QSize TextLabel::minimumSizeHint() const {
    if (elideMode_ == Qt::ElideNone)
        return QLabel::minimumSizeHint();
    // A width of 0 lets the layout squeeze an eliding label to nothing while it keeps its text
    // height.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void TextLabel::paintEvent(QPaintEvent* event) {
    // Wrapped or rich text cannot be cut to one elided line here, so QLabel draws those itself.
    if (elideMode_ == Qt::ElideNone || wordWrap() || textFormat() == Qt::RichText) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(contentsRect(), int(alignment()), shownText());
}

void TextLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
        applyColor();
    QLabel::changeEvent(event);
    // Run after QLabel has taken the new font, so the metrics that elision measures with are
    // current.
    if (event->type() == QEvent::FontChange)
        updateWholeText();
}

} // namespace router
