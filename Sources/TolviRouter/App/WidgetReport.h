// A test aid, switched on by the environment variable TOLVI_ROUTER_WIDGETS=FILE: every 0.1 s the program
// rewrites FILE with where its windows and their visible widgets are on the screen, so that a test that
// drives the real program with the desktop's own pointer and key events can find what to click. It only
// reads the widgets; what a user sees and does stays the same.
//
// The file is one JSON object, renamed into place whole:
//   {"serial": n, "windows": [window, …]}
//   window: {"class", "title", "xid" (the window system's id), "state" ("normal" or "minimized"),
//            "active", "modal", "rect": [x, y, w, h], "widgets": [widget, …], "items" (a menu's)}
//   widget: {"class", "name" (object name), "accessible" (accessible name), "text", "tip", "enabled",
//            "checked", "focus", "value" (sliders), "rect": [x, y, w, h], "children": [widget, …],
//            "items": [{"text", "enabled", "checked", "separator", "menu", "rect"}, …] (menus)}
//   A part that a widget paints itself but shows assistive technologies as an element of its own (a chip
//   of an output's connected inputs) is listed among the widget's children as
//   {"class": "element", "accessible", "rect", "children"}.
// Rectangles are in screen pixels. Only visible widgets are listed; keys with empty or default values
// are left out.
#pragma once

#include <QObject>
#include <QString>

class QTimer;

namespace shell {

class WidgetReport : public QObject {
    Q_OBJECT

public:
    static constexpr const char* variable = "TOLVI_ROUTER_WIDGETS";

    WidgetReport(QString path, QObject* parent = nullptr);

    // Writes the report now and then every 0.1 s.
    void start();

private:
    QByteArray text();
    void write();

    const QString path_;
    QTimer* timer_;
    qint64 serial_ = 0;
};

} // namespace shell
