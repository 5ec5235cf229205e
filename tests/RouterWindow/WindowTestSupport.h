// What every window test needs: one application on Qt's offscreen platform with the window's theme, a
// light and a dark palette, and pictures written into the build folder.
#pragma once

#include <QApplication>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

class QMenu;
class QMessageBox;
class QTimer;
class QWidget;

// QString in test failures as text.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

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

// Whether two colours are the same within `tolerance` per channel (antialiasing, rounding).
bool near(const QColor& a, const QColor& b, int tolerance = 6);

// Answers the next alert as a person does, once it is on screen: `answer` gets the real message box
// and presses a key into it or clicks one of its buttons (see pressing() and clicking()). What the alert
// showed is kept for the test.
class AlertAnswerer : public QObject {
public:
    using Answer = std::function<void(QMessageBox& box)>;
    explicit AlertAnswerer(Answer answer);

    static Answer pressing(Qt::Key key);
    static Answer clicking(const QString& title);

    // The alert came and was answered.
    bool answered() const { return answered_; }
    // Waits until the alert has come, been answered and gone.
    bool waitUntilAnswered(int ms = 5000) const;

    // What it showed: texts as the labels show them, how they show them, its buttons from left to right,
    // the window it was shown over, and where it was.
    QString message;
    QString informative;
    bool plainText = false;
    QStringList buttons;
    QPointer<QWidget> over;
    QRect frame;
    QImage picture;

private:
    void look();

    Answer answer_;
    QTimer* timer_;
    bool answered_ = false;
};

} // namespace router::test
