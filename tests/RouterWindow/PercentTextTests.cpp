#include <Look/PercentText.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace router {
namespace {

TEST(PercentText, ShowsTheLinearGainAsAWholePercentAndSilenceAsOff) {
    const struct {
        double db;
        const char* text;
    } cases[] = {
        {0, "100%"},
        {-6, "50%"},
        {-20, "10%"},
        {12, "398%"},
        {-60, "Off"},
        {-75, "Off"},
        {-59.9, "0%"},                   // just above the cut the gain rounds to zero
        {20 * std::log10(0.125), "13%"}, // 12.5 rounds away from zero
        {std::numeric_limits<double>::quiet_NaN(), "Off"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentText(c.db).toStdString(), c.text) << c.db << " dB";
}

} // namespace
} // namespace router
