// The self-test: adds the source of everything the Mac plays, watches the engine until sound has
// flowed through it for 8 s, writes a one-line measurement to a report file and removes the source
// again. The report, rewritten whole after every line, ends in one of three ways: the measurement and
// "removed"; a line saying there is no system source; or, when no sound arrived within 2 minutes, a
// line saying so (the source then stays).
//
// Main thread only: it starts 2 s after it is scheduled and then looks every 0.1 s.
#pragma once

#include "Ticker.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace router {
class RouterModel;
}

namespace shell {

class SelfTest : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr std::chrono::milliseconds startDelay{2000};
    static constexpr std::chrono::milliseconds tickInterval{100};
    static constexpr std::chrono::seconds measureFor{8};
    static constexpr std::chrono::seconds giveUpAfter{120};

    // `clock` tells the time the test measures by (the steady clock unless a test gives another);
    // `ticker` gives its steps (a precise timer when null): the first begins, every later one looks.
    SelfTest(router::RouterModel& model, std::filesystem::path report, Clock clock = nullptr,
             std::unique_ptr<router::Ticker> ticker = nullptr, QObject* parent = nullptr);

    // Schedules the test to begin 2 s from now; returns at once.
    void schedule();

    const std::vector<std::string>& lines() const { return lines_; }
    bool finished() const { return finished_; }

    // The measurement line of the report.
    static std::string measurement(bool connected, float peak, int64_t dropouts, double latencyMS,
                                   double driftPPM, int samples);

signals:
    void done();

private:
    // The test's steps: adds the source, and one look at the engine.
    void step();
    void begin();
    void tick();
    void append(std::string line);
    void writeReport();
    void end();
    std::string messageText() const;

    router::RouterModel& model_;
    const std::filesystem::path report_;
    const Clock clock_;
    const std::unique_ptr<router::Ticker> ticker_;
    bool begun_ = false;
    std::vector<std::string> lines_;
    std::chrono::steady_clock::time_point start_;
    std::optional<std::chrono::steady_clock::time_point> firstAudio_;
    float peak_ = 0.0f;
    int samples_ = 0;
    bool finished_ = false;
};

} // namespace shell
