// What the program's command line asks for. Qt's own options (one dash, such as -platform) are left for
// Qt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct LaunchOptions {
    std::optional<std::filesystem::path> world; // --world FILE: the simulated Mac's world
    std::optional<std::filesystem::path> root;  // --root DIR: the simulated Mac's file-system root
    bool loginItem = false;                     // the login item started the program
    bool help = false;
    std::vector<std::string> arguments; // every argument, for the launch event

    // None with `error` set when an argument is not understood, or --root names no folder.
    static std::optional<LaunchOptions> parse(int argc, char** argv, std::string& error);
    static const char* usage();
};

} // namespace shell
