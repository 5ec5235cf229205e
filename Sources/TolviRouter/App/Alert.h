// An alert of the program: a message, an informative text and its buttons, run modally. The program
// shows them as message boxes; tests put a presenter of their own in place, so no real dialog ever
// opens there.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QAbstractButton;
class QMessageBox;
class QWidget;

namespace shell {

struct Alert {
    std::string messageText;
    std::string informativeText;
    // In order; the first is the default unless it is destructive. Empty: one "OK" button.
    std::vector<std::string> buttons;
    bool firstButtonDestructive = false;
    // Shown without waiting for an answer (a notice); the presenter then returns -1.
    bool modal = true;

    friend bool operator==(const Alert&, const Alert&) = default;
};

// Shows the alert; the index of the button chosen (0 for the first), or -1 when the alert was closed
// without one or is not modal.
using AlertPresenter = std::function<int(const Alert&)>;

// The program's own: a message box, centred over the program's active window.
int showMessageBox(const Alert& alert);

// The message box of an alert, not yet shown: texts as plain text; its buttons, in order, go to
// `buttons` when given.
QMessageBox* messageBox(const Alert& alert, QWidget* parent = nullptr,
                        std::vector<QAbstractButton*>* buttons = nullptr);

} // namespace shell
