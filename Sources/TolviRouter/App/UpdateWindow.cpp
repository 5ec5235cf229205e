#include "UpdateWindow.h"

#include "Alert.h"
#include "ShellTexts.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace shell {
namespace {

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QDialog* updateDialog(const UpdateItem& update, const QString& currentVersion) {
    auto* dialog = new QDialog;
    dialog->setWindowTitle(text(ShellTexts::updateWindowTitle));
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    auto* heading = new QLabel(text(ShellTexts::updateAvailable));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    heading->setFont(bold);
    layout->addWidget(heading);
    auto* versions = new QLabel(
        text(ShellTexts::updateVersions(update.version.toStdString(), currentVersion.toStdString())));
    layout->addWidget(versions);
    if (!update.notes.isEmpty()) {
        layout->addSpacing(6);
        auto* caption = new QLabel(text(ShellTexts::whatIsNew));
        QFont small = caption->font();
        small.setBold(true);
        caption->setFont(small);
        layout->addWidget(caption);
        // Plain text: a feed cannot put markup, links or pictures into the program's window.
        auto* notes = new QPlainTextEdit(update.notes);
        notes->setReadOnly(true);
        notes->setMinimumSize(440, 160);
        layout->addWidget(notes, 1);
    }
    auto* buttons = new QDialogButtonBox;
    QPushButton* download =
        buttons->addButton(text(ShellTexts::downloadButton), QDialogButtonBox::AcceptRole);
    buttons->addButton(text(ShellTexts::laterButton), QDialogButtonBox::RejectRole);
    download->setDefault(true);
    const QUrl address = update.download;
    QObject::connect(download, &QPushButton::clicked, dialog,
                     [address] { QDesktopServices::openUrl(address); });
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

QMessageBox* answer(QMessageBox::Icon icon, std::string_view title, const QString& detail) {
    QMessageBox* box = messageBox(Alert{std::string(title), detail.toStdString(), {}, false, false});
    box->setIcon(icon);
    box->setWindowTitle(text(ShellTexts::updateWindowTitle));
    return box;
}

} // namespace

UpdateWindow::~UpdateWindow() {
    delete shown_.data();
}

void UpdateWindow::showUpdateFound(const UpdateItem& update, const QString& currentVersion,
                                   std::function<void()> dismissed) {
    present(updateDialog(update, currentVersion), std::move(dismissed));
}

void UpdateWindow::showUpToDate(const QString& currentVersion, std::function<void()> dismissed) {
    present(answer(QMessageBox::Information, ShellTexts::upToDate,
                   text(ShellTexts::newestVersion(currentVersion.toStdString()))),
            std::move(dismissed));
}

void UpdateWindow::showError(const QString& reason, std::function<void()> dismissed) {
    present(answer(QMessageBox::Warning, ShellTexts::updateCheckFailed, reason), std::move(dismissed));
}

void UpdateWindow::bringToFront() {
    if (!shown_)
        return;
    shown_->raise();
    shown_->activateWindow();
}

void UpdateWindow::present(QWidget* window, std::function<void()> dismissed) {
    delete shown_.data();
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QObject::destroyed, [dismissed = std::move(dismissed)] { dismissed(); });
    shown_ = window;
    window->show();
    bringToFront();
}

} // namespace shell
