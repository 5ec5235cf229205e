// The program's item in the menu-bar (tray) area: a symbol with a tooltip and a menu that its owner
// rebuilds every time the menu is about to open. A click on the item opens the menu, as on the Mac.
//
// The item is made even where the desktop has no tray area; it then shows nowhere, and its menu goes
// into the main window (see MainWindow::setApplicationMenu).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QIcon;
class QMenu;
class QSystemTrayIcon;

namespace shell {

class StatusItem : public QObject {
    Q_OBJECT

public:
    // The picture of a symbol name; a null icon when there is no such symbol.
    using SymbolImage = std::function<QIcon(const QString& name)>;

    // `inTray`: the desktop shows the item in its tray area.
    StatusItem(bool inTray, const SymbolImage& symbols, QObject* parent = nullptr);
    ~StatusItem() override;

    QMenu* menu() const { return menu_.get(); }
    bool inTray() const { return inTray_; }
    // The symbol shown: "point.3.connected.trianglepath.dotted", or "waveform" where the system lacks
    // the first; empty when it has neither.
    const QString& symbolName() const { return symbolName_; }
    QString toolTip() const;
    // None where the desktop has no tray area.
    QSystemTrayIcon* trayIcon() const { return tray_; }

    // Opens the menu under the item, as a click on the item does.
    void performClick();

signals:
    // Just before the menu opens: the owner fills it afresh.
    void menuNeedsUpdate(QMenu* menu);

private:
    const bool inTray_;
    std::unique_ptr<QMenu> menu_; // a top-level menu: it belongs to no window
    QSystemTrayIcon* tray_ = nullptr;
    QString symbolName_;
};

} // namespace shell
