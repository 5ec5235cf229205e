// The file manager's view of paths that the application shows to the user.
#pragma once

#include <string>

class NSFileManager {
public:
    static NSFileManager& defaultManager();

    // The name to show for a path: its last component (extensions kept); "/" for the root and the
    // path itself when it has no component.
    std::string displayNameAtPath(const std::string& path) const;

private:
    NSFileManager() = default;
};
