#include "RecordingEngine.h"
#include "SampleFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

namespace audiocore {
namespace {

namespace fs = std::filesystem;

// Sets the process time zone for one test and restores it afterwards.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) {
            saved_ = old;
            hadZone_ = true;
        }
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (hadZone_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string saved_;
    bool hadZone_ = false;
};

std::chrono::system_clock::time_point utc(int year, unsigned month, unsigned day, int h, int m, int s) {
    using namespace std::chrono;
    return sys_days(
               year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day))) +
           hours(h) + minutes(m) + seconds(s) + milliseconds(900);
}

TEST(RecordingNames, DefaultNameUsesTheLocalTimeZone) {
    {
        TimeZone zone("UTC0");
        EXPECT_EQ(RecordingEngine::defaultName(utc(2026, 3, 5, 14, 7, 9)),
                  "Recording 2026-03-05 at 14.07.09");
    }
    {
        TimeZone zone("XST-2"); // two hours east of UTC
        EXPECT_EQ(RecordingEngine::defaultName(utc(2026, 12, 31, 23, 0, 0)),
                  "Recording 2027-01-01 at 01.00.00");
    }
}

TEST(RecordingNames, UniqueURLTakesTheFirstFreeNumber) {
    char pattern[] = "/tmp/tolvi-names-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    EXPECT_EQ(RecordingEngine::uniqueURL(folder, "Recording X"), folder / "Recording X.wav");
    std::ofstream(folder / "Recording X.wav") << "1";
    std::ofstream(folder / "Recording X 2.wav") << "2";
    EXPECT_EQ(RecordingEngine::uniqueURL(folder, "Recording X"), folder / "Recording X 3.wav");
    // A dangling link is taken too: creating the file exclusively would fail on it.
    fs::create_symlink(folder / "nowhere", folder / "Recording X 3.wav");
    EXPECT_EQ(RecordingEngine::uniqueURL(folder, "Recording X"), folder / "Recording X 4.wav");
    fs::remove_all(folder);
}

// A folder whose every candidate seems taken (here a NUL byte cuts each candidate back to one file
// that exists) must not keep the search going for ever.
TEST(RecordingNames, UniqueURLSearchEndsWhenEveryNameIsTaken) {
    char pattern[] = "/tmp/tolvi-names-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    std::ofstream(folder / "x") << "taken";
    const std::string name("x\0y", 3);
    const fs::path last = RecordingEngine::uniqueURL(folder, name);
    EXPECT_EQ(last.filename().string().substr(2), "y 1000.wav");
    fs::remove_all(folder);
}

TEST(SampleFormats, AreStoredByTheirTextValue) {
    for (SampleFormat format : {SampleFormat::int24, SampleFormat::float32}) {
        EXPECT_EQ(sampleFormatFromRawValue(rawValue(format)), format);
    }
    EXPECT_EQ(rawValue(SampleFormat::int24), "int24");
    EXPECT_EQ(rawValue(SampleFormat::float32), "float32");
    EXPECT_EQ(bitsPerSample(SampleFormat::int24), 24);
    EXPECT_EQ(bitsPerSample(SampleFormat::float32), 32);
    EXPECT_FALSE(sampleFormatFromRawValue("Int24"));
    EXPECT_FALSE(sampleFormatFromRawValue(""));
}

} // namespace
} // namespace audiocore
