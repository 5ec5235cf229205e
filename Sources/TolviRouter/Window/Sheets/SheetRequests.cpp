/*
 * Setters that store one sheet request each and emit its change signal only when the new value
 * differs, so setting the same value again notifies nobody.
 */
#include "Sheets/SheetRequests.h"

namespace router {

void SheetRequests::setAddingSource(bool adding) {
    if (addingSource_ == adding)
        return;
    addingSource_ = adding;
    emit addingSourceChanged();
}

void SheetRequests::setNamingDevice(std::optional<DeviceNaming> naming) {
    if (namingDevice_ == naming)
        return;
    namingDevice_ = std::move(naming);
    emit namingDeviceChanged();
}

void SheetRequests::setShowingGuide(bool showing) {
    if (showingGuide_ == showing)
        return;
    showingGuide_ = showing;
    emit showingGuideChanged();
}

} // namespace router
