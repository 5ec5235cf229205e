/*
 * A top-level window around one content widget that keeps its geometry in the preferences. Each
 * move or resize restarts a single-shot timer whose timeout saves the geometry under the autosave
 * name, so only the end of a drag is written, and closing saves at once. setFrameAutosaveName
 * restores a stored geometry while a flag keeps that restore from being saved back.
 * setApplicationMenu adds a menu bar above the content once.
 */
#include "MainWindow.h"

#include "ShellTexts.h"

#include "Preferences.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace shell {
namespace {

// The frame is stored this long after the last move or resize: a drag writes it once.
constexpr int frameSaveDelayMs = 500;

} // namespace

MainWindow::MainWindow(QWidget* content, std::shared_ptr<router::Preferences> preferences, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , content_(content)
    , preferences_(std::move(preferences))
    , layout_(new QVBoxLayout(this))
    , saveTimer_(new QTimer(this)) {
    setWindowTitle(QString::fromUtf8(ShellTexts::windowTitle.data()));
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(content_, 1);
    setMinimumSize(minimumContentSize);
    resize(contentSize);

    // Each start() restarts the countdown, so one save follows 500 ms after the last change rather
    // than one per event.
    saveTimer_->setSingleShot(true);
    saveTimer_->setInterval(frameSaveDelayMs);
    connect(saveTimer_, &QTimer::timeout, this, &MainWindow::saveFrame);

    auto* quit = new QAction(this);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // A window shortcut acts only while this window is the active one.
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, &MainWindow::quitRequested);
    addAction(quit);
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);
}

MainWindow::~MainWindow() = default;

void MainWindow::center() {
    // A hidden window is centred on the primary screen; with no screen at all nothing moves. The
    // frame geometry includes the decorations, so the whole frame is centred.
    const QScreen* screen = isVisible() && this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

void MainWindow::setFrameAutosaveName(const QString& name) {
    autosaveName_ = name;
    // A pending save under the old name is dropped; an empty name turns saving off.
    saveTimer_->stop();
    if (name.isEmpty())
        return;
    const auto stored = preferences_->windowFrame(name.toStdString());
    if (!stored)
        return;
    // restoreGeometry causes move and resize events; the flag keeps frameChanged from scheduling a
    // save of the geometry just read.
    restoring_ = true;
    restoreGeometry(QByteArray::fromStdString(*stored));
    restoring_ = false;
}

void MainWindow::saveFrame() {
    saveTimer_->stop();
    if (autosaveName_.isEmpty())
        return;
    preferences_->setWindowFrame(autosaveName_.toStdString(), saveGeometry().toStdString());
}

void MainWindow::makeKeyAndOrderFront() {
    // A minimised window comes back as it was before (a maximised one maximised).
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void MainWindow::setApplicationMenu(QMenu* menu) {
    if (menuBar_)
        return;
    menuBar_ = new QMenuBar(this);
    menuBar_->addMenu(menu);
    layout_->setMenuBar(menuBar_);
    // The menu bar comes on top of the content, which keeps its size.
    const QSize bar(0, menuBar_->sizeHint().height());
    // Example: a 24-pixel menu bar raises the minimum to 880×584 and grows the current height by
    // 24, so the content keeps its 880×560 minimum.
    setMinimumSize(minimumContentSize + bar);
    resize(size() + bar);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveFrame();
    emit willClose();
    event->accept(); // hides the window; it is not deleted
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    frameChanged();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    frameChanged();
}

void MainWindow::frameChanged() {
    // Hidden windows, windows without an autosave name and restores schedule no save.
    if (isVisible() && !restoring_ && !autosaveName_.isEmpty())
        saveTimer_->start();
}

} // namespace shell
