// The engine's copier: copies run on its own thread in the order they were added (a later copy may
// read what an earlier one wrote), finish() waits for all of them, and a copy that fails is reported.
#include "RecordingCopier.h"
#include "Uuid.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace audiocore;
namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RecordingCopierTest, CopiesInOrderOnItsOwnThreadAndReportsWhatFailed) {
    const fs::path folder = fs::temp_directory_path() / ("copier-" + Uuid::random().string());
    fs::create_directories(folder);
    std::string data(3 << 20, '\0');
    for (std::size_t k = 0; k < data.size(); ++k) {
        data[k] = static_cast<char>(k * 7919 % 251);
    }
    std::ofstream(folder / "source", std::ios::binary) << data;

    std::mutex reportsLock;
    std::vector<std::string> reports;
    RecordingCopier copier([&](const std::string& error) {
        std::scoped_lock guard(reportsLock);
        reports.push_back(error);
    });
    const auto open = [&](const char* name, int flags) {
        return ::open((folder / name).c_str(), flags | O_CLOEXEC, 0644);
    };
    for (int round = 0; round < 2; ++round) { // the thread comes again after it ran out of copies
        const int source = open("source", O_RDONLY);
        const int middle = open("middle", O_RDWR | O_CREAT | O_TRUNC);
        const int last = open("last", O_RDWR | O_CREAT | O_TRUNC);
        const auto size = static_cast<off_t>(data.size());
        copier.add(FileCopy(source, middle, 0, size, folder / "middle"));
        copier.add(FileCopy(middle, last, 0, size, folder / "last")); // reads what the first wrote
        copier.add(FileCopy(-1, last, 0, size, folder / "nowhere"));
        for (const int fd : {source, middle, last}) {
            ::close(fd); // the copies hold their own descriptors
        }
        copier.finish();
        EXPECT_EQ(contents(folder / "last"), data);
    }
    EXPECT_EQ(reports,
              std::vector<std::string>(2, "Could not save what was recorded in " +
                                              (folder / "nowhere").string() + ": Bad file descriptor"));
    fs::remove_all(folder);
}

} // namespace
