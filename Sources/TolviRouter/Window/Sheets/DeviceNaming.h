// One request to name a virtual device: a new one (no UID) or an existing one (its UID).
#pragma once

#include <Uuid.h>

#include <QString>

#include <optional>

namespace router {

struct DeviceNaming {
    audiocore::Uuid id =
        audiocore::Uuid::random(); // fresh for every request: a new request opens a new sheet
    std::optional<QString> uid;    // absent: create a device; present: rename this one
    QString name;                  // what the sheet starts with

    friend bool operator==(const DeviceNaming&, const DeviceNaming&) = default;
};

} // namespace router
