// The window's sheet state: which of its three sheets is asked for. The window's controls set it (the
// "Add input" button, "New virtual device…", the help button); the sheets' presenter watches it, shows or
// closes the sheets, and clears it through the sheets' own done and cancel actions. Nothing else presents
// a sheet.
#pragma once

#include "Sheets/DeviceNaming.h"

#include <QObject>

#include <optional>

namespace router {

class SheetRequests : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // While true, the add-input sheet is shown.
    bool addingSource() const { return addingSource_; }
    void setAddingSource(bool adding);
    // While set, the naming sheet is shown for this request; a new request replaces the one shown.
    const std::optional<DeviceNaming>& namingDevice() const { return namingDevice_; }
    void setNamingDevice(std::optional<DeviceNaming> naming);
    // While true, the welcome guide is shown.
    bool showingGuide() const { return showingGuide_; }
    void setShowingGuide(bool showing);

signals:
    void addingSourceChanged();
    void namingDeviceChanged();
    void showingGuideChanged();

private:
    bool addingSource_ = false;
    std::optional<DeviceNaming> namingDevice_;
    bool showingGuide_ = false;
};

} // namespace router
