#include "Sheets/Sheet.h"

#include <QEvent>
#include <QLayout>

namespace router {

Sheet::Sheet(QSize size, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , size_(size) {
    setWindowModality(Qt::WindowModal);
    // A sheet is its own window, yet belongs to the main window: it takes that window's palette (light or
    // dark) and font along.
    setAttribute(Qt::WA_WindowPropagation);
    setSizeGripEnabled(false);
    if (size_.height() > 0)
        setFixedSize(size_);
    else
        setFixedWidth(size_.width());
}

void Sheet::fitToContent() {
    QLayout* content = layout();
    if (!content || size_.height() > 0)
        return;
    content->activate();
    setFixedHeight(content->hasHeightForWidth() ? content->totalHeightForWidth(size_.width())
                                                : content->totalSizeHint().height());
}

void Sheet::present() {
    fitToContent();
    if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) {
        // The content's rectangle, not the frame's: the sheet hangs from the top of the window's content.
        const QRect content = window->geometry();
        setGeometry(QRect(QPoint(content.x() + (content.width() - width()) / 2, content.y()), size()));
    }
    show();
}

bool Sheet::event(QEvent* event) {
    const bool handled = QDialog::event(event);
    // A text that changes, or the window's font arriving, may change how many lines the wrapping texts
    // take; the sheet grows or shrinks with them.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::FontChange)
        fitToContent();
    return handled;
}

} // namespace router
