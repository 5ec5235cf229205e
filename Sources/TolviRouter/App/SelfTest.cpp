/*
 * Runs the self-test as a two-stage machine driven by one ticker. The first step adds the system
 * source and shortens the ticker's interval. Every later step reads one engine snapshot, waits for
 * sound, keeps the loudest peak, and ends in one of three ways: after measureFor of sound, when
 * the source is missing, or after giveUpAfter with no sound. Each line goes into lines_, and the
 * report is rewritten from all of them. end() stops the ticker and sets finished_, so a step that
 * still arrives does nothing.
 */
#include "SelfTest.h"

#include "ShellTexts.h"

#include "RouterModel.h"

#include "TimerTicker.h"

#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shell {

SelfTest::SelfTest(router::RouterModel& model, std::filesystem::path report, Clock clock,
                   std::unique_ptr<router::Ticker> ticker, QObject* parent)
    : QObject(parent)
    , model_(model)
    , report_(std::move(report))
    , clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); }))
    , ticker_(ticker ? std::move(ticker) : std::make_unique<router::TimerTicker>()) {
    // Every firing of the ticker comes through step(); schedule() starts it with startDelay, so
    // the first firing begins the test.
    ticker_->setAction([this] { step(); });
}

void SelfTest::schedule() {
    ticker_->start(startDelay);
}

void SelfTest::step() {
    // begun_ tells the first step, which adds the source, apart from every later one, which only
    // looks.
    if (begun_) {
        tick();
        return;
    }
    begun_ = true;
    begin();
}

void SelfTest::begin() {
    model_.addSystemAudio();
    append("added: message=" + messageText());
    writeReport();
    start_ = clock_();
    ticker_->setInterval(tickInterval); // from now on, a look every 0.1 s
}

void SelfTest::tick() {
    if (finished_)
        return;
    const audiocore::MixSnapshot snapshot = model_.engine().snapshot();
    const auto source = std::find_if(snapshot.sources.begin(), snapshot.sources.end(), [](const auto& s) {
        return s.kind == audiocore::MixSourceKind::system;
    });
    if (source == snapshot.sources.end()) {
        append("no system source: message=" + messageText());
        writeReport();
        end();
        return;
    }
    const auto now = clock_();
    // The measuring window opens at the first look where the source is connected and reports a
    // positive latency, not at start_.
    if (!firstAudio_ && source->connected && source->latencyMS > 0)
        firstAudio_ = now;
    if (!firstAudio_) {
        // Until sound arrives, start_ (set in begin) bounds the wait; on giving up the source is
        // not removed.
        if (now - start_ > giveUpAfter) {
            append(std::string(ShellTexts::neverDelivered));
            writeReport();
            end();
        }
        return;
    }
    // The peak is the largest value of either channel over every look since sound arrived, and
    // samples_ counts those looks: at 0.1 s a look, 8 s gives roughly 80.
    peak_ = std::max({peak_, source->peak[0], source->peak[1]});
    ++samples_;
    if (now - *firstAudio_ <= measureFor)
        return;
    // Connection, dropouts, buffer and drift come from this last snapshot only, while the peak
    // spans the whole window.
    append(measurement(source->connected, peak_, source->dropouts, source->latencyMS, source->driftPPM,
                       samples_));
    // The source is removed only after its measurement line is recorded, so the report reads
    // measurement, then "removed".
    model_.removeSource(source->id);
    append("removed");
    writeReport();
    end();
}

std::string SelfTest::measurement(bool connected, float peak, int64_t dropouts, double latencyMS,
                                  double driftPPM, int samples) {
    char line[256];
    // The peak becomes dBFS as 20·log10(peak), floored at 1e-9 so that silence prints -180.0
    // instead of minus infinity; a peak of 0.5 prints -6.0. Drift keeps its sign, e.g. +12.
    std::snprintf(line, sizeof line,
                  "system source: connected=%s peak=%.1f dBFS dropouts=%lld buffer=%.0f ms drift=%+.0f ppm "
                  "samples=%d",
                  connected ? "yes" : "no", 20.0 * std::log10(std::max(1e-9, static_cast<double>(peak))),
                  static_cast<long long>(dropouts), latencyMS, driftPPM, samples);
    return line;
}

void SelfTest::append(std::string line) {
    lines_.push_back(std::move(line));
}

void SelfTest::writeReport() {
    std::string text;
    for (const std::string& line : lines_)
        text += line + "\n";
    // Written whole and renamed into place; a failed write is left for the next one to repeat.
    QSaveFile file(QString::fromStdString(report_.string()));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(text.data(), static_cast<qint64>(text.size()));
        file.commit();
    }
}

void SelfTest::end() {
    ticker_->stop();
    finished_ = true;
    emit done();
}

std::string SelfTest::messageText() const {
    // "-" stands in the report when the model has no message.
    return model_.message().value_or("-");
}

} // namespace shell
