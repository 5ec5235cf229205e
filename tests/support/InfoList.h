// Bundle information files in tests: an XML property list of string entries, as the platform writes them
// and the bundle stand-in reads them; and what a standard reader (Python's plistlib) makes of a file.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace infolist {

// The information file holding `entries` (key, string value), in order. Keys and values are plain
// text: markup characters would make a file that no reader accepts.
inline std::string xml(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (const auto& [key, value] : entries)
        out += "\t<key>" + key + "</key>\n\t<string>" + value + "</string>\n";
    return out + "</dict>\n</plist>\n";
}

// What Python's plistlib makes of the property list at `path`: `expression`, evaluated on the loaded
// value `p`, as Python prints it; or the reader's error.
inline std::string readByPlistlib(const std::string& path, const std::string& expression) {
    const std::string command =
        "python3 -c \"import plistlib,sys; p=plistlib.load(open(sys.argv[1],'rb')); print(" + expression +
        ")\" '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "";
    std::string out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    pclose(pipe);
    return out;
}

} // namespace infolist
