// What the window asks of the desktop: an alert run modally over the window, showing a file in the file
// manager, and choosing a folder. The window is given these when it is made (the program gives the
// desktop's own, a test what answers in the user's place), and hands them to the parts that need them.
// The folder chooser is the function the routing model asks (RouterModel::setFolderChooser).
#pragma once

#include "Alert.h"
#include "RouterModel.h"

#include <filesystem>
#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace router {

struct DesktopServices {
    using FileRevealer = std::function<void(const std::filesystem::path& file)>;

    // Runs an alert over a window and returns the chosen button's index.
    AlertPresenter alerts = showAlert;
    // Shows a file selected in the file manager, or at least its folder.
    FileRevealer revealFile = desktopReveal;

    // The desktop's own way of showing a file: through the file manager's freedesktop D-Bus interface;
    // when no file manager answers there, its folder is opened with the desktop's handler for folders.
    static void desktopReveal(const std::filesystem::path& file);

    // The model's folder chooser: a directory chooser over `parent`'s window, set up by folderDialog().
    static FolderChooser folderChooser(QWidget* parent);
    // A modal chooser of directories only, starting in the request's folder (or the nearest one that
    // exists), confirmed with the request's prompt; not shown yet.
    static std::unique_ptr<QFileDialog> folderDialog(QWidget* parent, const FolderRequest& request);
};

} // namespace router
