#include "StatusItem.h"

#include "ShellTexts.h"

#include <Look/TickColumnStyle.h>

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>

namespace shell {

StatusItem::StatusItem(bool inTray, const SymbolImage& symbols, QObject* parent)
    : QObject(parent)
    , inTray_(inTray)
    , menu_(std::make_unique<QMenu>()) {
    QIcon icon;
    for (const char* name : {"point.3.connected.trianglepath.dotted", "waveform"}) {
        icon = symbols(QString::fromLatin1(name));
        if (!icon.isNull()) {
            symbolName_ = QString::fromLatin1(name);
            break;
        }
    }
    router::TickColumnStyle::apply(*menu_); // drawn as the window's menus are
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] { emit menuNeedsUpdate(menu_.get()); });
    if (!inTray_)
        return;
    // A template: the tray tints it to suit the panel where it can.
    icon.setIsMask(true);
    tray_ = new QSystemTrayIcon(icon, this);
    tray_->setToolTip(toolTip());
    tray_->setContextMenu(menu_.get());
    // On the Mac any click on the item opens its menu; trays open it only for the context click.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            performClick();
    });
    tray_->show();
}

StatusItem::~StatusItem() {
    if (tray_)
        tray_->setContextMenu(nullptr);
}

QString StatusItem::toolTip() const {
    return QString::fromUtf8(ShellTexts::statusTooltip.data());
}

void StatusItem::performClick() {
    const QRect item = tray_ ? tray_->geometry() : QRect();
    QPoint at;
    if (item.isValid()) {
        at = item.bottomLeft();
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Where the item would sit: the top right of the screen.
        const QRect area = screen->availableGeometry();
        at = QPoint(area.right() - menu_->sizeHint().width(), area.top());
    }
    menu_->popup(at);
}

} // namespace shell
