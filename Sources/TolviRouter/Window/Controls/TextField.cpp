#include "Controls/TextField.h"

#include "Look/Shapes.h"
#include "Look/Theme.h"

#include <QEvent>
#include <QPainter>

namespace router {

namespace {

constexpr int kHeight = 26;
constexpr qreal kRadius = 6;
constexpr int kInset = 7; // between the box and the text

} // namespace

TextField::TextField(QWidget* parent)
    : QLineEdit(parent) {
    setFrame(false);
    setFont(Theme::body());
    setTextMargins(kInset, 0, kInset, 0);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    clearOwnPanel();
}

QSize TextField::sizeHint() const {
    return QSize(QLineEdit::sizeHint().width(), kHeight);
}

QSize TextField::minimumSizeHint() const {
    return QSize(QLineEdit::minimumSizeHint().width(), kHeight);
}

void TextField::clearOwnPanel() {
    if (palette().color(QPalette::Base) == Qt::transparent)
        return; // also ends the round of changes that setting it starts
    // Only the base colour is the field's own; every other role keeps following the window.
    QPalette own;
    own.setResolveMask(0);
    own.setColor(QPalette::Base, Qt::transparent);
    setPalette(own);
}

void TextField::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange)
        clearOwnPanel();
    QLineEdit::changeEvent(event);
}

void TextField::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The colours of the surroundings, since the field's own base colour is kept clear.
        const QPalette around = parentWidget() ? parentWidget()->palette() : palette();
        const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        if (!isEnabled())
            painter.setOpacity(0.5);
        painter.fillPath(continuousRoundedRect(box, kRadius), Theme::cardBackground(around));
        if (hasFocus()) {
            painter.strokePath(continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), kRadius + 0.5),
                               QPen(Theme::faded(Theme::accent(around), 0.55), 2.5));
            painter.strokePath(continuousRoundedRect(box, kRadius), QPen(Theme::accent(around), 1));
        } else {
            painter.strokePath(continuousRoundedRect(box, kRadius),
                               QPen(Theme::primary(around, Theme::isDark(around) ? 0.18 : 0.22), 1));
        }
    }
    QLineEdit::paintEvent(event);
}

} // namespace router
