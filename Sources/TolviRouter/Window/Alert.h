// An alert of the program: a message, an informative text and its buttons, run modally over a window.
// The window's confirmations and the shell's alerts all go through here.
//
// On the desktop it is a message box, transient for the window it is shown over and centred on it (on
// the screen without one), in that window's palette. It carries an edge of its own, so that it stands
// out from the window behind it also where no window manager frames it. Its texts are plain text: a
// name the user typed ("<b>Pod</b>cast", "Rock & Roll") shows as typed.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMessageBox;
class QWidget;

namespace router {

struct Alert {
    QString messageText;
    QString informativeText;
    // In order, the first on the left; empty: one "OK" button. Escape answers the last one when there
    // are two or more.
    QStringList buttons;
    // The first button destroys something: it is flagged so, and Return then answers the last button
    // rather than confirming by accident.
    bool firstButtonDestructive = false;
    // Shown without waiting for an answer (a notice); the presenter then returns -1.
    bool modal = true;

    friend bool operator==(const Alert&, const Alert&) = default;
};

// Shows `alert` over the window of `over` (or over no window when null) and returns the index of the
// button chosen (0 for the first), or -1 when it was closed without one or is not modal.
using AlertPresenter = std::function<int(QWidget* over, const Alert& alert)>;

// The desktop's own presenter: the message box described above.
int showAlert(QWidget* over, const Alert& alert);

// That message box, not shown yet, for a window that shows it its own way (and may change its icon and
// title first). It goes when it is closed.
QMessageBox* alertBox(const Alert& alert, QWidget* over);

} // namespace router
