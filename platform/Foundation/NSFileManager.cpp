/*
 * Derives a path's display name from its text alone, without touching the file system.
 */
#include <Foundation/NSFileManager.h>

NSFileManager& NSFileManager::defaultManager() {
    static NSFileManager manager;
    return manager;
}

std::string NSFileManager::displayNameAtPath(const std::string& path) const {
    std::string trimmed = path;
    // "/a/b//" trims to "/a/b" and shows "b"; "///" trims to "/" and is returned as is.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    if (trimmed == "/")
        return trimmed;
    const std::size_t slash = trimmed.rfind('/');
    const std::string name = slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
    return name.empty() ? path : name;
}
