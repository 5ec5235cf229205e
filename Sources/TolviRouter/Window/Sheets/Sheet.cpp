#include "Sheets/Sheet.h"

#include "Look/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

#include <algorithm>
#include <iterator>
#include <vector>

namespace router {

namespace {

// The panel's outline: square at the top, where it hangs from the window's edge, and rounded below.
QPainterPath hangingShape(const QRectF& r, qreal radius) {
    const qreal d = 2 * std::min(radius, std::min(r.width(), r.height()) / 2);
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.left(), r.bottom() - d / 2);
    path.arcTo(QRectF(r.left(), r.bottom() - d, d, d), 180, 90);
    path.lineTo(r.right() - d / 2, r.bottom());
    path.arcTo(QRectF(r.right() - d, r.bottom() - d, d, d), 270, 90);
    path.lineTo(r.topRight());
    return path;
}

} // namespace

Sheet::Sheet(QSize size, QWidget* parent)
    : QWidget(parent)
    , size_(size) {
    // The sheet takes the keyboard itself until one of its controls does, so that Return and Escape
    // reach it; a click on its ground does not take it from a control.
    setFocusPolicy(Qt::NoFocus);
    if (size_.height() > 0)
        setFixedSize(size_);
    else
        setFixedWidth(size_.width());
}

bool Sheet::takeFocus() {
    QWidget* target = preferredFocus();
    if (!target || !isEnabled())
        return false;
    target->setFocus(Qt::OtherFocusReason);
    return true;
}

void Sheet::fitToContent() {
    QLayout* content = layout();
    if (!content || size_.height() > 0)
        return;
    content->activate();
    setFixedHeight(content->hasHeightForWidth() ? content->totalHeightForWidth(size_.width())
                                                : content->totalSizeHint().height());
}

bool Sheet::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A text that changes, or the window's font arriving, may change how many lines the wrapping texts
    // take; the sheet grows or shrinks with them.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange ||
        event->type() == QEvent::Polish)
        fitToContent();
    return handled;
}

void Sheet::keyPressEvent(QKeyEvent* event) {
    // Keys that the focused control leaves (a text field leaves Return) come up here.
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            for (QPushButton* button : findChildren<QPushButton*>()) {
                if (button->isDefault() && button->isVisible() && button->isEnabled()) {
                    button->click();
                    break;
                }
            }
            event->accept(); // also when nothing can be confirmed: it never reaches the window
            return;
        case Qt::Key_Escape:
            cancel();
            event->accept();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

bool Sheet::focusNextPrevChild(bool next) {
    // The sheet's controls in the window's tab order; the content behind the sheet is never reached.
    std::vector<QWidget*> controls;
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain())
        if (isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            controls.push_back(w);
    if (controls.empty())
        return false;
    QWidget* focused = QApplication::focusWidget();
    const auto current = std::find(controls.begin(), controls.end(), focused);
    QWidget* target = nullptr;
    if (current == controls.end() && focused && isAncestorOf(focused)) {
        // The focused control has just been disabled (an "Add" that rests once pressed): the one after
        // it in the tab order takes over, not the first of the sheet.
        target = nearestControl(focused, controls, next);
    } else if (current == controls.end())
        target = next ? controls.front() : controls.back();
    else if (next)
        target = std::next(current) == controls.end() ? controls.front() : *std::next(current);
    else
        target = current == controls.begin() ? controls.back() : *std::prev(current);
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

QWidget* Sheet::nearestControl(QWidget* from, const std::vector<QWidget*>& controls, bool next) {
    for (QWidget* w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain())
        if (std::find(controls.begin(), controls.end(), w) != controls.end())
            return w;
    return next ? controls.front() : controls.back();
}

void Sheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& p = palette();
    // Half a pixel in, so that the hairline of the edge falls on whole pixels; above it runs on past the
    // top, where the panel meets the window's edge without one.
    const QRectF frame = QRectF(rect()).adjusted(0.5, -1, -0.5, -0.5);
    const QPainterPath shape = hangingShape(frame, kCornerRadius);
    painter.fillPath(shape, Theme::windowBackground(p));
    painter.strokePath(shape, QPen(Theme::primary(p, Theme::isDark(p) ? 0.30 : 0.22), 1));
}

} // namespace router
