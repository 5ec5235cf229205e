/*
 * Builds the updater's windows and keeps at most one of them on screen. present() first takes down
 * the one shown with retire(), then shows the new one as a non-modal top-level window. The
 * `dismissed` callback it was given runs at most once: when the user closes the window and it is
 * destroyed, or when retire() takes it down to make room or because the UpdateWindow goes.
 */
#include "UpdateWindow.h"

#include "ShellTexts.h"

#include <Alert.h>

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace shell {
namespace {

QString text(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QDialog* updateDialog(const UpdateItem& update, const QString& currentVersion) {
    // With no parent the dialog is a window of its own. The labels and buttons the layout takes
    // become its children and are deleted with it.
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
    // Plain text: the version comes from the feed.
    auto* versions = new QLabel(
        text(ShellTexts::updateVersions(update.version.toStdString(), currentVersion.toStdString())));
    versions->setTextFormat(Qt::PlainText);
    layout->addWidget(versions);
    // Without notes the caption and text box are left out, leaving the heading, the versions and
    // the buttons.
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
    // Copied into the lambda, so the button can still open the address after `update` is gone.
    const QUrl address = update.download;
    QObject::connect(download, &QPushButton::clicked, dialog,
                     [address] { QDesktopServices::openUrl(address); });
    // Download both opens the address and accepts. With WA_DeleteOnClose set by present(),
    // accept() deletes the dialog, which gives its answer.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return dialog;
}

QMessageBox* answer(QMessageBox::Icon icon, std::string_view title, const QString& detail) {
    QMessageBox* box = router::alertBox(router::Alert{text(title), detail, {}, false, false}, nullptr);
    // Set after alertBox, so every answer carries this icon and the updater's title.
    box->setIcon(icon);
    box->setWindowTitle(text(ShellTexts::updateWindowTitle));
    return box;
}

} // namespace

UpdateWindow::~UpdateWindow() {
    // Takes down a window still shown, so its answer is given before the driver goes.
    retire();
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
    // shown_ is a QPointer and becomes null once the window is deleted, so nothing is raised after
    // the user closed it.
    if (!shown_)
        return;
    shown_->raise();
    shown_->activateWindow();
}

void UpdateWindow::present(QWidget* window, std::function<void()> dismissed) {
    retire();
    // Closing the window deletes it, which emits destroyed and so gives the answer.
    window->setAttribute(Qt::WA_DeleteOnClose);
    dismissed_ = std::move(dismissed);
    // Closed by the user: it goes, and with it the answer.
    watch_ = QObject::connect(window, &QObject::destroyed, [this] {
        // exchange empties dismissed_ before the call, so the answer runs once even if the
        // callback shows something new.
        if (auto dismissed = std::exchange(dismissed_, nullptr))
            dismissed();
    });
    shown_ = window;
    window->show();
    bringToFront();
}

void UpdateWindow::retire() {
    // Disconnected first so that the later deletion of this window cannot give an answer a second
    // time, or give the answer of the window that replaces it.
    QObject::disconnect(watch_);
    if (QWidget* window = shown_.data()) {
        shown_ = nullptr;
        window->hide();
        // Later: this may run inside one of the window's own handlers.
        window->deleteLater();
    }
    // Its answer is given now, before anything that replaces it is shown.
    if (auto dismissed = std::exchange(dismissed_, nullptr))
        dismissed();
}

} // namespace shell
