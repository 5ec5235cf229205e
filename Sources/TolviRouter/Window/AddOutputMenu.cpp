/*
 * Builds the add-output menu afresh each time it is about to show, from the model's apps and
 * addable outputs, split by isTolviVirtual between the virtual-device and device sections. Each
 * item's action holds its app or device by value and the model by reference; the new-device item
 * only hands a proposed name to the sheet requests.
 */
#include "AddOutputMenu.h"

#include "Look/MenuHeading.h"
#include "Look/PlainText.h"
#include "Look/TickColumnStyle.h"
#include "RouterModel.h"
#include "Sheets/DeviceNaming.h"
#include "Sheets/SheetRequests.h"
#include "ShownName.h"

namespace router {

namespace {

// Items stand indented under their heading.
QString item(const std::string& name) {
    // Names come from outside, so they pass through shownName: a control or bidi character cannot
    // break or turn the menu line.
    return "    " + asMenuTitle(shownName(name));
}

} // namespace

AddOutputMenu::AddOutputMenu(RouterModel& model, SheetRequests& sheets, QWidget* parent)
    : QMenu(parent)
    , model_(model)
    , sheets_(sheets) {
    setAttribute(Qt::WA_WindowPropagation); // the window's palette and font, although a menu is a window
    TickColumnStyle::apply(*this);
    connect(this, &QMenu::aboutToShow, this, &AddOutputMenu::rebuild);
}

void AddOutputMenu::rebuild() {
    // The old items go first, so opening the menu again never stacks duplicates.
    clear();
    RouterModel& model = model_;
    const auto outputs = model.addableOutputs();
    if (model.bridgeInstalled()) {
        addMenuHeading(*this, "Send into an app");
        // The app is captured by value: the action keeps the app as it was listed, whatever the
        // model's list holds later.
        for (const RunningApp& app : model.apps())
            connect(addAction(item(app.name)), &QAction::triggered, this,
                    [&model, app] { model.sendInto(app); });
        addSeparator();

        addMenuHeading(*this, "Virtual devices (other apps record them as a microphone)");
        for (const auto& device : outputs) {
            if (!device.isTolviVirtual())
                continue;
            connect(addAction(item(device.name)), &QAction::triggered, this,
                    [&model, device] { model.addOutput(device); });
        }
        QAction* create = addAction(item("New virtual device…"));
        // The item is still shown, but greyed out where the model says virtual devices are
        // unsupported.
        create->setEnabled(model.virtualDevicesSupported());
        // Named after the devices there are: with none of the user's own, the driver's main device is
        // the first, so the proposal is the second.
        const int next = int(model.virtualDevices().size()) + 2;
        // For example, three virtual devices give next = 5, so the sheet proposes "Virtual Mic 5".
        connect(create, &QAction::triggered, this, [this, next] {
            DeviceNaming naming;
            naming.name = QString("Virtual Mic %1").arg(next);
            sheets_.setNamingDevice(naming);
        });
        addSeparator();
    }
    addMenuHeading(*this, "Play on a device");
    for (const auto& device : outputs) {
        if (device.isTolviVirtual())
            continue;
        connect(addAction(item(device.name)), &QAction::triggered, this,
                [&model, device] { model.addOutput(device); });
    }
    addSeparator();
    connect(addAction("Recorder — save to a file"), &QAction::triggered, this,
            [&model] { model.addRecorder(); });
}

} // namespace router
