#include "Sheets/SheetBackdrop.h"

#include "Look/Shapes.h"
#include "Look/Theme.h"
#include "Sheets/Sheet.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>

namespace router {

namespace {

constexpr int kShadowLayers = 14;

} // namespace

SheetBackdrop::SheetBackdrop(QWidget& content)
    : QWidget(&content)
    , content_(content) {
    hide();
    setFocusPolicy(Qt::NoFocus);
    // The controls behind show no pointer of their own (the grab hand over a card's grip, say).
    setCursor(Qt::ArrowCursor);
    content_.installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { focusChanged(now); });
}

void SheetBackdrop::present(Sheet& sheet) {
    if (sheet_)
        sheet_->removeEventFilter(this);
    sheet_ = &sheet;
    if (QWidget* focused = QApplication::focusWidget();
        focused && content_.isAncestorOf(focused) && !isAncestorOf(focused))
        focusBefore_ = focused;
    sheet.installEventFilter(this);
    setGeometry(content_.rect());
    raise();
    show();
    sheet.show();
    place();
    if (!sheet.takeFocus())
        setFocus(Qt::OtherFocusReason);
    content_.updateGeometry(); // the room the sheet needs
}

void SheetBackdrop::dismiss() {
    if (sheet_)
        sheet_->removeEventFilter(this);
    sheet_ = nullptr;
    // The keyboard goes back where it was; never on to whatever follows in the tab order, which would
    // show a focus ring on a control the user did not choose.
    QWidget* focused = QApplication::focusWidget();
    if (focusBefore_ && focusBefore_->isVisible() && focusBefore_->isEnabled())
        focusBefore_->setFocus(Qt::OtherFocusReason);
    else if (focused && isAncestorOf(focused))
        focused->clearFocus();
    focusBefore_ = nullptr;
    hide();
    content_.updateGeometry();
}

QRect SheetBackdrop::sheetFrame() const {
    return sheet_ ? sheet_->geometry() : QRect();
}

QSize SheetBackdrop::neededSize() const {
    if (!sheet_)
        return {};
    return QSize(sheet_->width() + 2 * kMargin, sheet_->height() + kMargin);
}

void SheetBackdrop::place() {
    if (!sheet_)
        return;
    sheet_->move((width() - sheet_->width()) / 2, 0);
    update();
}

void SheetBackdrop::focusChanged(QWidget* now) {
    // Focus that lands in the content behind (a control given it by code, or the next one in the tab
    // order when a sheet's control went) comes back into the sheet, or stays with the backdrop, which
    // takes every key, while the sheet can take none.
    if (!sheet_ || !isVisible() || !now || now == this || isAncestorOf(now) || !content_.isAncestorOf(now))
        return;
    if (!sheet_->takeFocus())
        setFocus(Qt::OtherFocusReason);
}

bool SheetBackdrop::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &content_ && event->type() == QEvent::Resize) {
        setGeometry(content_.rect());
        place();
    } else if (watched == sheet_ && event->type() == QEvent::Resize) {
        place();
        content_.updateGeometry();
    }
    return QWidget::eventFilter(watched, event);
}

bool SheetBackdrop::event(QEvent* event) {
    switch (event->type()) {
    // Whatever the pointer does over the dimmed content stops here.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::ToolTip:
    case QEvent::WhatsThis:
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

void SheetBackdrop::keyPressEvent(QKeyEvent* event) {
    // Keys that the sheet leaves, or that come while it can take none, end here.
    event->accept();
}

void SheetBackdrop::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& p = palette();
    const bool dark = Theme::isDark(p);
    painter.fillRect(rect(), QColor(0, 0, 0, dark ? 90 : 46));
    if (!sheet_)
        return;
    // A soft shadow, deeper below the sheet than beside it.
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(sheet_->geometry());
    const QColor layer(0, 0, 0, dark ? 9 : 6);
    for (int i = kShadowLayers; i >= 1; --i)
        painter.fillPath(continuousRoundedRect(frame.adjusted(-i, -Sheet::kCornerRadius, i, i * 1.4),
                                               Sheet::kCornerRadius + i),
                         layer);
}

} // namespace router
