// A small program that stores patches in a preferences file the way the model's save does, for the
// tests that kill it in the middle of a save or make its writes fail. It is a process of its own so that
// a test can kill it with SIGKILL, limit its file sizes or drop its rights without touching the test.
//
//   PatchWriterChild <preferences file> <patch file> [<second patch file>] [options]
//     With one patch it stores it once and exits 0, or 1 when the write failed.
//     With two it stores them in turn until it is killed.
//   PatchWriterChild <preferences file> --read
//     Reads the stored patch and exits 0 when there is one, 4 when there is none.
//   --file-size-limit N   no file may grow beyond N bytes (as on a full disk)
//   --as-nobody           runs as the user "nobody" when started as root (a folder it cannot write)
#include "FileSizeLimit.h"
#include "Preferences.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> patches;
    std::unique_ptr<FileSizeLimit> limit;
    const char* file = nullptr;
    bool read = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--read") == 0) {
            read = true;
        } else if (std::strcmp(argv[i], "--file-size-limit") == 0 && i + 1 < argc) {
            limit = std::make_unique<FileSizeLimit>(std::strtoull(argv[++i], nullptr, 10));
        } else if (std::strcmp(argv[i], "--as-nobody") == 0) {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return 3;
        } else if (!file) {
            file = argv[i];
        } else {
            patches.push_back(readFile(argv[i]));
        }
    }
    if (!file || (patches.empty() && !read))
        return 2;
    QCoreApplication app(argc, argv);
    router::Preferences preferences{std::filesystem::path(file)};
    if (read)
        return preferences.routerPatch() ? 0 : 4;
    if (patches.size() == 1) {
        preferences.setRouterPatch(patches[0]);
        return preferences.flush() ? 0 : 1;
    }
    for (std::size_t n = 0;; ++n)
        preferences.setRouterPatch(patches[n % patches.size()]);
}
