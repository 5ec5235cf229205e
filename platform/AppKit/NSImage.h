// An image as the workspace hands it out: the PNG file it was read from and its bytes. An image without
// bytes stands for the system's generic application icon.
#pragma once

#include <string>
#include <vector>

struct NSImage {
    std::string path;                // the PNG file; empty for the generic icon
    std::vector<unsigned char> data; // the file's bytes; empty for the generic icon
};
