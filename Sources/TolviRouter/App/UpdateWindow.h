// The updater's standard windows: the new version with its notes and a button that opens the download
// in the web browser, and the two short answers (up to date; the check failed). None of them blocks
// the program: routing and the menu-bar item go on while one is open.
#pragma once

#include "UpdateController.h"

#include <QPointer>
#include <QWidget>

namespace shell {

class UpdateWindow : public UpdateUserDriver {
public:
    ~UpdateWindow() override;

    void showUpdateFound(const UpdateItem& update, const QString& currentVersion,
                         std::function<void()> dismissed) override;
    void showUpToDate(const QString& currentVersion, std::function<void()> dismissed) override;
    void showError(const QString& reason, std::function<void()> dismissed) override;
    void bringToFront() override;

    // What is shown now, if anything (tests, pictures).
    QWidget* shown() const { return shown_; }

private:
    void present(QWidget* window, std::function<void()> dismissed);
    // Takes the window shown down, and gives its answer.
    void retire();

    QPointer<QWidget> shown_;
    std::function<void()> dismissed_; // of the window shown
    QMetaObject::Connection watch_;
};

} // namespace shell
