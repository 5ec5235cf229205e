#include "Alert.h"

#include "ShellTexts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace shell {

int showMessageBox(const Alert& alert) {
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setIcon(alert.firstButtonDestructive ? QMessageBox::Warning : QMessageBox::Information);
    box->setWindowTitle(QString::fromUtf8(ShellTexts::appName.data()));
    box->setText(QString::fromStdString(alert.messageText));
    box->setInformativeText(QString::fromStdString(alert.informativeText));
    std::vector<std::string> names = alert.buttons;
    if (names.empty())
        names.push_back(std::string(ShellTexts::okButton));
    std::vector<QPushButton*> buttons;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto role =
            i == 0 ? (alert.firstButtonDestructive ? QMessageBox::DestructiveRole : QMessageBox::AcceptRole)
                   : QMessageBox::RejectRole;
        buttons.push_back(box->addButton(QString::fromStdString(names[i]), role));
    }
    // Return never confirms a destructive action by accident: then the last button is the default.
    box->setDefaultButton(alert.firstButtonDestructive ? buttons.back() : buttons.front());
    if (!alert.modal) {
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        return -1;
    }
    box->exec();
    const auto chosen = std::find(buttons.begin(), buttons.end(), box->clickedButton());
    delete box;
    return chosen == buttons.end() ? -1 : static_cast<int>(chosen - buttons.begin());
}

} // namespace shell
