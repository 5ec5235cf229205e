// A running app as the model lists it: in the app list, among the listeners of a driver device and in
// the menus that offer apps. Lists tell rows apart by the bundle identifier; two values are equal only
// when all three fields are, so an app whose name or playing state changes counts as a changed entry.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace router {

struct RunningApp {
    std::string bundleID;   // its identity in lists and menus
    std::string name;       // the name shown to the user
    bool isPlaying = false; // plays sound right now

    friend bool operator==(const RunningApp&, const RunningApp&) = default;
};

} // namespace router

template <>
struct std::hash<router::RunningApp> {
    std::size_t operator()(const router::RunningApp& app) const noexcept;
};
