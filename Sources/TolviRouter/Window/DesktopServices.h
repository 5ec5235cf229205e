// What the window asks of the desktop: a modal alert, showing a file in the file manager, and choosing a
// folder. Alerts and revealing go through functions that can be replaced, so that a test answers in the
// user's place and no real dialog or file manager ever opens in one; the folder chooser is the function
// the routing model asks (RouterModel::setFolderChooser), which tests replace in the model.
#pragma once

#include "RouterModel.h"

#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace router {

class DesktopServices {
public:
    struct Alert {
        QString message;
        QString informative;
        QStringList buttons;             // in order; the first one is the default
        bool firstIsDestructive = false; // drawn as the button that destroys something
    };
    // The index in `buttons` of the button chosen; -1 when the alert went away without a choice.
    using AlertRunner = std::function<int(QWidget* parent, const Alert& alert)>;
    using FileRevealer = std::function<void(const std::filesystem::path& file)>;

    // Runs the alert modally over `parent`'s window and returns the chosen button's index.
    static int runAlert(QWidget* parent, const Alert& alert);
    // Shows the file selected in the file manager, or at least its folder.
    static void revealFile(const std::filesystem::path& file);

    // Replace how alerts run and files are revealed; an empty function brings back the desktop's own.
    static void setAlertRunner(AlertRunner runner);
    static void setFileRevealer(FileRevealer revealer);

    // The desktop's own ways. An alert is a message box in which a "Cancel" button also answers the
    // Escape key. A file is shown through the file manager's freedesktop D-Bus interface; when no file
    // manager answers there, its folder is opened with the desktop's handler for folders.
    static int desktopAlert(QWidget* parent, const Alert& alert);
    static void desktopReveal(const std::filesystem::path& file);

    // The model's folder chooser: a directory chooser over `parent`'s window, set up by folderDialog().
    static FolderChooser folderChooser(QWidget* parent);
    // A modal chooser of directories only, starting in the request's folder (or the nearest one that
    // exists), confirmed with the request's prompt; not shown yet.
    static std::unique_ptr<QFileDialog> folderDialog(QWidget* parent, const FolderRequest& request);
};

} // namespace router
