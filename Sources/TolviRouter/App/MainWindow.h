// The main window: a top-level window around the root view. Closing it only hides it (the same window
// comes back later); its frame is kept in the preferences under an autosave name and restored from
// there, so that the window returns where and as large as the user left it. Ctrl+Q quits the program
// and Ctrl+W closes the window, as the application menu's keys do.
//
// Where the desktop has no menu-bar (tray) area, the window carries the program's menu in a menu bar of
// its own, so that everything the menu-bar item offers stays reachable.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>

class QMenu;
class QMenuBar;
class QTimer;
class QVBoxLayout;

namespace router {
class Preferences;
}

namespace shell {

class MainWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize contentSize{960, 660};
    static constexpr QSize minimumContentSize{880, 560};

    // The frame is kept in `preferences`.
    MainWindow(QWidget* content, std::shared_ptr<router::Preferences> preferences, QWidget* parent = nullptr);
    ~MainWindow() override;

    QWidget* content() const { return content_; }
    // Centres the window on the screen it is on (the primary screen before it is shown).
    void center();
    // Restores the frame stored under `name`, when there is one, and keeps storing the frame there.
    void setFrameAutosaveName(const QString& name);
    const QString& frameAutosaveName() const { return autosaveName_; }
    // Stores the frame now (it is otherwise stored shortly after each change).
    void saveFrame();
    // Shows the window in front and gives it the keyboard, also when it was minimised.
    void makeKeyAndOrderFront();
    // Puts the program's menu into a menu bar of the window (once).
    void setApplicationMenu(QMenu* menu);
    QMenuBar* menuBar() const { return menuBar_; }

signals:
    // The window is about to close (it is hidden, never destroyed).
    void willClose();
    // Ctrl+Q.
    void quitRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void frameChanged();

    QWidget* content_;
    const std::shared_ptr<router::Preferences> preferences_;
    QString autosaveName_;
    QVBoxLayout* layout_;
    QMenuBar* menuBar_ = nullptr;
    QTimer* saveTimer_;
    bool restoring_ = false;
};

} // namespace shell
