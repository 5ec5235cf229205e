/*
 * Carries out the desktop's reveal and folder choosing. desktopReveal asks the file manager over
 * the session D-Bus without waiting, and opens the file's parent folder instead when there is no
 * bus or the call fails. folderChooser wraps folderDialog in a function that runs the dialog
 * modally and returns the first chosen path, or nothing.
 */
#include "DesktopServices.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QUrl>

#include <system_error>

namespace router {

namespace {

QString toQString(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

// The folder itself when it exists, else its nearest existing parent, else the home folder: a chooser
// opened on a folder that was taken away still starts close to it.
QString existingFolder(std::filesystem::path folder) {
    // Through the error_code overload, is_directory does not throw on a path it cannot read; such
    // a path simply counts as not a folder.
    std::error_code error;
    while (!folder.empty()) {
        if (std::filesystem::is_directory(folder, error))
            return toQString(folder);
        // A root is its own parent, so the walk stops there; a relative path such as "a/b" instead
        // walks to "a", then to an empty path, and ends in the home folder.
        if (folder == folder.parent_path())
            break;
        folder = folder.parent_path();
    }
    return QDir::homePath();
}

} // namespace

void DesktopServices::desktopReveal(const std::filesystem::path& file) {
    const QUrl folder = QUrl::fromLocalFile(toQString(file.parent_path()));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, left empty here.
    call << QStringList{QUrl::fromLocalFile(toQString(file)).toString()} << QString();
    // Asked without waiting, so that a file manager that is slow to start never freezes the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             QDesktopServices::openUrl(folder);
                         done->deleteLater();
                     });
}

FolderChooser DesktopServices::folderChooser(QWidget* parent) {
    // Held through QPointer so that, once the widget is deleted, the chooser opens its dialog
    // without a parent instead of using a dangling pointer.
    return [window = QPointer<QWidget>(parent)](
               const FolderRequest& request) -> std::optional<std::filesystem::path> {
        const std::unique_ptr<QFileDialog> dialog =
            folderDialog(window ? window->window() : nullptr, request);
        // A cancelled dialog and an empty selection both give no folder.
        if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return std::nullopt;
        return std::filesystem::path(dialog->selectedFiles().constFirst().toStdString());
    };
}

std::unique_ptr<QFileDialog> DesktopServices::folderDialog(QWidget* parent, const FolderRequest& request) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    // Read-only exactly when the request does not allow creating folders.
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setLabelText(QFileDialog::Accept, QString::fromStdString(request.prompt));
    dialog->setDirectory(existingFolder(request.startIn));
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
}

} // namespace router
