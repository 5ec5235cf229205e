/*
 * Writes a JSON snapshot of the visible windows to a file. start() writes once and starts a 100 ms
 * timer that calls write() again. Each write builds the whole report through text(), which walks
 * each visible top-level widget with describe(). describe() in turn recurses into visible child
 * widgets, menu items and accessible elements that have no object behind them. The serial counts
 * the reports built, so a reader can tell a new report from the last one.
 */
#include "WidgetReport.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QTimer>
#include <QWidget>

#include <chrono>

namespace shell {
namespace {

QJsonArray rectangle(const QRect& r) {
    return {r.x(), r.y(), r.width(), r.height()};
}

// Only the corner is mapped and the size is kept. For example, a 0,0 80×20 rectangle in a widget
// whose top-left is at 300,200 on screen becomes [300, 200, 80, 20].
QRect onScreen(const QWidget* widget, const QRect& local) {
    return QRect(widget->mapToGlobal(local.topLeft()), local.size());
}

// Empty values are left out, as the format promises, which keeps the report small.
void put(QJsonObject& object, const char* key, const QString& value) {
    if (!value.isEmpty())
        object.insert(QLatin1String(key), value);
}

QJsonArray menuItems(const QMenu* menu) {
    QJsonArray items;
    for (QAction* action : menu->actions()) {
        if (!action->isVisible())
            continue;
        // actionGeometry is in the menu's coordinates, so it is mapped through the menu to screen
        // pixels.
        QJsonObject item{{"rect", rectangle(onScreen(menu, menu->actionGeometry(action)))}};
        put(item, "text", action->text());
        if (!action->isEnabled())
            item.insert("enabled", false);
        if (action->isChecked())
            item.insert("checked", true);
        if (action->isSeparator())
            item.insert("separator", true);
        if (action->menu())
            item.insert("menu", true);
        items.append(item);
    }
    return items;
}

// The parts a widget paints itself and shows assistive technologies as elements of their own (the chips
// of an output's connected inputs): "element" entries with their accessible name and place.
void describeElements(const QAccessibleInterface* parent, QJsonArray& into) {
    for (int i = 0; i < parent->childCount(); ++i) {
        QAccessibleInterface* element = parent->child(i);
        // Only elements with no object behind them are taken. Those with one are left to the walk
        // over child widgets, so a child widget is not listed twice.
        if (!element || element->object() || !element->isValid())
            continue;
        QJsonObject entry{{"class", "element"}, {"rect", rectangle(element->rect())}};
        put(entry, "accessible", element->text(QAccessible::Name));
        QJsonArray children;
        describeElements(element, children);
        if (!children.isEmpty())
            entry.insert("children", children);
        into.append(entry);
    }
}

QJsonObject describe(const QWidget* widget) {
    QJsonObject object{{"class", QString::fromLatin1(widget->metaObject()->className())},
                       {"rect", rectangle(onScreen(widget, widget->rect()))}};
    put(object, "name", widget->objectName());
    put(object, "accessible", widget->accessibleName());
    put(object, "tip", widget->toolTip());
    // The casts are tried in this order and stop at the first match, so a widget gets at most one
    // of "text" or "value".
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        put(object, "text", button->text());
        if (button->isChecked())
            object.insert("checked", true);
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        put(object, "text", label->text());
    } else if (const auto* field = qobject_cast<const QLineEdit*>(widget)) {
        put(object, "text", field->text());
    } else if (const auto* slider = qobject_cast<const QAbstractSlider*>(widget)) {
        object.insert("value", slider->value());
    }
    if (!widget->isEnabled())
        object.insert("enabled", false);
    if (widget->hasFocus())
        object.insert("focus", true);
    if (const auto* menu = qobject_cast<const QMenu*>(widget))
        object.insert("items", menuItems(menu));
    QJsonArray children;
    for (const QObject* child : widget->children()) {
        const auto* w = qobject_cast<const QWidget*>(child);
        // Windows are skipped here because text() lists every top-level widget as a window of its
        // own.
        if (w && !w->isWindow() && w->isVisible())
            children.append(describe(w));
    }
    // Elements follow the child widgets in the same "children" array.
    if (const QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(const_cast<QWidget*>(widget)))
        describeElements(accessible, children);
    if (!children.isEmpty())
        object.insert("children", children);
    return object;
}

} // namespace

WidgetReport::WidgetReport(QString path, QObject* parent)
    : QObject(parent)
    , path_(std::move(path))
    , timer_(new QTimer(this)) {
    timer_->setInterval(std::chrono::milliseconds(100));
    connect(timer_, &QTimer::timeout, this, &WidgetReport::write);
}

void WidgetReport::start() {
    write();
    timer_->start();
}

QByteArray WidgetReport::text() {
    QJsonArray windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->windowType() == Qt::ToolTip ||
            window->windowType() == Qt::Desktop)
            continue;
        QJsonObject entry = describe(window);
        entry.insert("title", window->windowTitle());
        entry.insert("xid", static_cast<qint64>(window->internalWinId()));
        entry.insert("state", window->isMinimized() ? "minimized" : "normal");
        entry.insert("active", window->isActiveWindow());
        entry.insert("modal", window->isModal());
        // take() on a missing key gives an undefined value, and inserting that removes the key, so
        // a window without children has no "widgets" entry.
        entry.insert("widgets", entry.take("children"));
        windows.append(entry);
    }
    // The counter is incremented before use, so the first report has serial 1.
    return QJsonDocument(QJsonObject{{"serial", ++serial_}, {"windows", windows}})
        .toJson(QJsonDocument::Compact);
}

void WidgetReport::write() {
    // Renamed into place: a reader never sees half a report.
    QSaveFile file(path_);
    // If the file cannot be opened this report is skipped, and the next tick tries again.
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text());
        file.commit();
    }
}

} // namespace shell
