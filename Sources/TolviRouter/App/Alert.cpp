/*
 * Builds Qt message boxes from Alert values and runs them. messageBox only assembles the box:
 * plain-text texts, a bold message, and one button per name with its role and the default chosen
 * from the destructive flag. showMessageBox shows that box over the active window. It maps the
 * clicked button back to its index through the button list that messageBox fills in the same
 * order.
 */
#include "Alert.h"

#include "ShellTexts.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace shell {

QMessageBox* messageBox(const Alert& alert, QWidget* parent, std::vector<QAbstractButton*>* buttons) {
    auto* box = new QMessageBox(parent);
    box->setIcon(alert.firstButtonDestructive ? QMessageBox::Warning : QMessageBox::Information);
    box->setWindowTitle(QString::fromUtf8(ShellTexts::appName.data()));
    box->setTextFormat(Qt::PlainText);
    box->setText(QString::fromStdString(alert.messageText));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    // Names the user typed (virtual devices) are text, never markup; the message reads as a heading.
    if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    if (auto* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        QFont heading = message->font();
        heading.setBold(true);
        message->setFont(heading);
    }
    // An alert with no button names still gets one OK button, so the box can always be answered
    // and index 0 always exists.
    std::vector<std::string> names = alert.buttons;
    if (names.empty())
        names.push_back(std::string(ShellTexts::okButton));
    QPushButton* last = nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        // Only the first button accepts or destroys; every later one rejects. Example: {"Delete",
        // "Cancel"} with the destructive flag gives Delete the destructive role and Cancel the
        // reject role, and Cancel ends up as the default, so choosing it returns 1.
        const auto role =
            i == 0 ? (alert.firstButtonDestructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole)
                   : QMessageBox::RejectRole;
        last = box->addButton(QString::fromStdString(names[i]), role);
        if (buttons != nullptr)
            buttons->push_back(last);
        if (i == 0)
            box->setDefaultButton(last);
    }
    // Return never confirms a destructive action by accident: then the last button is the default.
    if (alert.firstButtonDestructive)
        box->setDefaultButton(last);
    return box;
}

int showMessageBox(const Alert& alert) {
    std::vector<QAbstractButton*> buttons;
    QMessageBox* box = messageBox(alert, QApplication::activeWindow(), &buttons);
    if (!alert.modal) {
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        return -1;
    }
    box->exec();
    // The list holds the buttons in the box's order, so the clicked button's position is the
    // returned index; when no listed button was clicked the result is -1.
    const auto chosen = std::find(buttons.begin(), buttons.end(), box->clickedButton());
    delete box;
    return chosen == buttons.end() ? -1 : static_cast<int>(chosen - buttons.begin());
}

} // namespace shell
