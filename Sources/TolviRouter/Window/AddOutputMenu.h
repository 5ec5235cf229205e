// The "Add output" menu. Its items are made from the model's state each time it opens, never while it
// is open, so a tick cannot take an item away under the pointer; an item whose device or app has gone by
// the time it is chosen fails in the model, which says so in the message banner.
//
// With the driver installed: "Send into an app" with the running apps, then "Virtual devices (other apps
// record them as a microphone)" with the driver's devices that feed no output yet and "New virtual
// device…". Always: "Play on a device" with the other devices that feed no output yet, and "Recorder —
// save to a file".
#pragma once

#include <QMenu>

namespace router {

class RouterModel;
class SheetRequests;

class AddOutputMenu : public QMenu {
    Q_OBJECT

public:
    AddOutputMenu(RouterModel& model, SheetRequests& sheets, QWidget* parent = nullptr);

    // Makes the items afresh from the model's state (done as the menu opens).
    void rebuild();

private:
    RouterModel& model_;
    SheetRequests& sheets_;
};

} // namespace router
