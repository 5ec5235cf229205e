/*
 * Shows a centred, word-wrapped guidance label inside a dashed rounded outline drawn in the card
 * border colour.
 */
#include "Look/Placeholder.h"

#include "Look/Shapes.h"
#include "Look/TextLabel.h"
#include "Look/Theme.h"

#include <QPainter>
#include <QVBoxLayout>

namespace router {

Placeholder::Placeholder(const QString& text, QWidget* parent)
    : QWidget(parent)
    , label_(new TextLabel(text, Theme::callout(), Theme::Tone::secondary, this)) {
    auto* layout = new QVBoxLayout(this);
    // The margins keep the text clear of the dashed outline.
    layout->setContentsMargins(18, 18, 18, 18);
    layout->addWidget(label_);
    // Wraps so that long guidance makes the box taller rather than the column wider.
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Placeholder::setText(const QString& text) {
    label_->setText(text);
}

QString Placeholder::text() const {
    return label_->text();
}

void Placeholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Theme::cardBorder(palette()), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setDashPattern({5, 4}); // in units of the 1 point width: 5 drawn, 4 left out
    pen.setDashOffset(0);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    // Inset by half the 1-point pen so the whole line lies inside the widget rather than being
    // half clipped.
    painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10));
}

} // namespace router
