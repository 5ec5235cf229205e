// tolvi-host --list with a world whose device names and UIDs hold what would steer a terminal: escape
// sequences, line breaks, a NUL, C1 controls and bidi controls. The report shows each of them escaped,
// whole, on the device's own lines, and sends the terminal nothing but text and line breaks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

class TolviHostList : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        folder =
            fs::temp_directory_path() / ("tolvi-host-list-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }

    // Runs the tool on a world file with this text; its standard output, and its exit status.
    std::string run(const std::string& world, int& status) const {
        const fs::path file = folder / "world.json";
        std::ofstream(file) << world;
        const std::string command =
            std::string("'") + TOLVI_HOST_TOOL + "' --list --world '" + file.string() + "'";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string out;
        if (!pipe)
            return out;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        const int wait = ::pclose(pipe);
        status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
        return out;
    }

    fs::path folder;
};

// The bytes a terminal would act on rather than show: C0 controls but the line break, DEL, and the
// UTF-8 forms of the C1 controls, the line and paragraph separators and the bidi controls.
std::string steering(const std::string& out) {
    std::string found;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        const bool c0 = (b < 0x20 && b != '\n') || b == 0x7F;
        const bool c1 = b == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) <= 0x9F;
        const bool format = b == 0xE2 && i + 2 < out.size() &&
                            static_cast<unsigned char>(out[i + 1]) == 0x80 &&
                            ((static_cast<unsigned char>(out[i + 2]) >= 0xA8 &&
                              static_cast<unsigned char>(out[i + 2]) <= 0xAE) ||
                             static_cast<unsigned char>(out[i + 2]) == 0x8E ||
                             static_cast<unsigned char>(out[i + 2]) == 0x8F);
        const bool isolate =
            b == 0xE2 && i + 2 < out.size() && static_cast<unsigned char>(out[i + 1]) == 0x81 &&
            static_cast<unsigned char>(out[i + 2]) >= 0xA6 && static_cast<unsigned char>(out[i + 2]) <= 0xA9;
        if (c0 || c1 || format || isolate)
            found += "byte " + std::to_string(i) + "; ";
    }
    return found;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

TEST_F(TolviHostList, NamesAndUIDsThatWouldSteerTheTerminalArePrintedEscapedAndWhole) {
    // JSON escapes: the world file itself is plain text.
    const std::string world = R"({"devices": [
        {"uid": "esc-mic", "name": "Evil\u001b]0;owned\u0007 Mic\u001b[2J", "input": {"streams": [1]}},
        {"uid": "line-mic", "name": "Line\nForged\r\tline", "input": {"streams": [1]}},
        {"uid": "Nul\u0000Mic", "name": "C1\u009b31m \u202Eevil\u2066 \\ back", "output": {"streams": [2]}},
        {"uid": "plain-out", "name": "Speakers", "output": {"streams": [2]}}
    ]})";
    int status = -1;
    const std::string out = run(world, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(steering(out), "") << out;
    EXPECT_NE(out.find("] Evil\\x1b]0;owned\\x07 Mic\\x1b[2J"), std::string::npos) << out;
    EXPECT_NE(out.find("] Line\\nForged\\r\\tline"), std::string::npos) << out;
    EXPECT_NE(out.find("UID        Nul\\x00Mic\n"), std::string::npos) << "the whole UID, NUL and all\n"
                                                                       << out;
    EXPECT_NE(out.find("] C1\\u009B31m \\u202Eevil\\u2066 \\\\ back"), std::string::npos) << out;
    EXPECT_NE(out.find("] Speakers"), std::string::npos) << out;
    EXPECT_EQ(count(out, "\n    UID "), 4u) << "one UID line per device, and no forged one\n" << out;
    EXPECT_EQ(count(out, "\n    transport "), 4u) << out;
}

} // namespace
