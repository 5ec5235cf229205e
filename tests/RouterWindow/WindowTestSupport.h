// What every window test needs: one application on Qt's offscreen platform with the window's theme, a
// light and a dark palette, and pictures written into the build folder.
#pragma once

#include <QApplication>
#include <QImage>
#include <QPalette>
#include <QRegion>
#include <QString>

#include <map>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace router::test {

// The application, made on first use (the tests' entry makes it before any test). It always runs
// offscreen (no test opens a real window), with a configuration folder of its own.
QApplication& app();

// Palettes like a desktop's light and dark appearance.
QPalette lightPalette();
QPalette darkPalette();

// Lays out and shows `widget` offscreen, and lets it paint.
void showAndSettle(QWidget& widget);
// Lets posted layout changes and paints happen.
void settle();
// What `widget` looks like now, at the screen's pixel ratio.
QImage picture(QWidget& widget);
// Writes the widget's picture as `<build>/pictures/<name>.png` and returns the path.
QString savePicture(QWidget& widget, const QString& name);

// A menu as a person reads it, one line per item: "---" for a divider, "<title> >" for a submenu and
// "[<title>]" for an item that cannot be chosen (a heading, or an item that is off).
std::vector<std::string> menuLines(const QMenu& menu);

// Counts, while it lives, the layout requests and paints of `window` and the widgets inside it, by the
// receiver's class, and keeps each paint's region in the receiver's coordinates.
class WidgetWork : public QObject {
public:
    explicit WidgetWork(QWidget& window);
    ~WidgetWork() override;

    std::map<std::string, int> layouts, paints;
    std::vector<std::pair<QWidget*, QRegion>> painted;

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    QWidget& window_;
};

// Whether two colours are the same within `tolerance` per channel (antialiasing, rounding).
bool near(const QColor& a, const QColor& b, int tolerance = 6);

} // namespace router::test
