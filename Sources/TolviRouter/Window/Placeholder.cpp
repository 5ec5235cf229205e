/*
 * A placeholder widget shows a centred, wrapping line of plain text inside a dashed rounded
 * outline. The label takes its secondary colour from the widget's own palette when it is built,
 * and again on each palette change, while paintEvent draws the outline.
 */
#include "Placeholder.h"

#include "Shapes.h"
#include "Theme.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace router {

Placeholder::Placeholder(const QString& text, QWidget* parent)
    : QWidget(parent)
    , label_(new QLabel(text, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addWidget(label_);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    label_->setFont(Theme::callout());
    label_->setTextFormat(Qt::PlainText);
    // Vertically its size hint is the most it takes, so it never grows taller than the text needs.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    applyColors();
}

void Placeholder::setText(const QString& text) {
    if (label_->text() != text)
        label_->setText(text);
}

QString Placeholder::text() const {
    return label_->text();
}

void Placeholder::applyColors() {
    QPalette p = label_->palette();
    // The colour comes from the widget's palette but goes into the label's.
    p.setColor(QPalette::WindowText, Theme::secondaryLabel(palette()));
    label_->setPalette(p);
}

void Placeholder::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        applyColors();
    QWidget::changeEvent(event);
}

void Placeholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::cardBorder(palette()), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({5, 4}); // in units of the 1 point width: 5 drawn, 4 left out
    pen.setDashOffset(0);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // The half-point inset keeps the 1-point stroke within the widget's edges.
    painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10));
}

} // namespace router
