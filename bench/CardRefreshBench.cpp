// The real input and output cards brought up to date as the window does at every publication of the
// model: 16 input cards and 16 output cards (recorders with every input connected, so each shows 16
// chips and its recorder controls), each given its status from a snapshot whose peaks move. One
// iteration is one publication, painted on the offscreen platform; "core_percent_at_30Hz" is the share
// of one core that 30 of them a second take.
//
// Peer: the same cards made afresh at every publication, as a view torn down and rebuilt from the
// model's state would be. Also measured: a publication that changes nothing (no meter moves), and the
// window hidden.
// Run pinned to one core: taskset -c 2 ./CardRefreshBench
#include "RatioReport.h"

#include <Cards/OutputCard.h>
#include <Cards/SourceCard.h>
#include <Look/CableColors.h>
#include <Look/Theme.h>
#include <Preferences.h>
#include <RouterModel.h>
#include <TestTicker.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sched.h>
#include <vector>

namespace {

using namespace router;

// An input that is never read: the engine is not started, the snapshot's peaks are set by the bench.
class Silence final : public audiocore::MixInput {
public:
    double sampleRate() const override { return 48000; }
    int channels() const override { return 2; }
    void start() override {}
    int read(float*, int) override { return 0; }
    void close() override {}
};

class Window {
public:
    explicit Window(RouterModel& model)
        : model_(model) {
        auto* row = new QHBoxLayout(&window_);
        row->setSpacing(120);
        for (QVBoxLayout** column : {&inputs_, &outputs_}) {
            *column = new QVBoxLayout;
            (*column)->setSpacing(10);
            (*column)->setAlignment(Qt::AlignTop);
            row->addLayout(*column);
        }
        build();
        window_.resize(window_.sizeHint());
        window_.show();
        QApplication::processEvents();
    }

    // Every card made anew.
    void build() {
        for (QWidget* card : cards_)
            delete card;
        cards_.clear();
        sources_.clear();
        outputCards_.clear();
        for (std::size_t i = 0; i < model_.snapshot().sources.size(); ++i) {
            auto* card = new SourceCard(model_, nullptr);
            card->setFixedWidth(310);
            inputs_->addWidget(card);
            sources_.push_back(card);
            cards_.push_back(card);
        }
        for (std::size_t i = 0; i < model_.snapshot().outputs.size(); ++i) {
            auto* card = new OutputCard(
                model_, desktop_, [](const Uuid&) { return cableColor(2); }, nullptr);
            card->setFixedWidth(310);
            outputs_->addWidget(card);
            outputCards_.push_back(card);
            cards_.push_back(card);
        }
    }

    // One publication: every card gets its status; the peaks of snapshot `n` move.
    void publish(int n, bool movePeaks = true) {
        const auto& snapshot = model_.snapshot();
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            audiocore::MixSourceStatus status = snapshot.sources[i];
            if (movePeaks)
                status.peak = peak(n, int(i));
            sources_[i]->refresh(status, cableColor(int(i)));
        }
        for (std::size_t i = 0; i < outputCards_.size(); ++i) {
            audiocore::MixOutputStatus status = snapshot.outputs[i];
            if (movePeaks)
                status.peak = peak(n, int(i) + 16);
            outputCards_[i]->refresh(status);
        }
    }

    QWidget& widget() { return window_; }

private:
    static std::array<float, 2> peak(int n, int i) {
        const float level = 0.05f + 0.9f * float((n * 7 + i * 13) % 100) / 100;
        return {level, level * 0.8f};
    }

    RouterModel& model_;
    const router::DesktopServices desktop_; // the cards never ask it here
    QWidget window_;
    QVBoxLayout* inputs_ = nullptr;
    QVBoxLayout* outputs_ = nullptr;
    std::vector<QWidget*> cards_;
    std::vector<SourceCard*> sources_;
    std::vector<OutputCard*> outputCards_;
};

// A model holding 16 inputs and 16 recorders with every cable, its snapshot published once.
struct Patch {
    Patch()
        : preferences(std::make_shared<Preferences>(std::filesystem::path(dir.path().toStdString()) /
                                                    "TOLVI Router.conf"))
        , model(preferences, router::test::testTicker(ticker)) {
        auto& engine = model.engine();
        std::vector<Uuid> inputs, outputs;
        for (int i = 0; i < 16; ++i)
            inputs.push_back(engine.addSource("Input " + std::to_string(i + 1), std::make_shared<Silence>()));
        for (int i = 0; i < 16; ++i)
            outputs.push_back(engine.addRecorder("Recorder"));
        for (const Uuid& output : outputs)
            for (const Uuid& input : inputs)
                engine.connect(input, output);
        ticker->fire();
    }

    QTemporaryDir dir;
    std::shared_ptr<Preferences> preferences;
    router::test::TestTicker* ticker = nullptr; // the model's
    RouterModel model;
};

void report(benchmark::State& state, int64_t publications) {
    state.SetItemsProcessed(publications);
    state.counters["core_percent_at_30Hz"] = benchmark::Counter(
        double(publications) / 3000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void refreshed(benchmark::State& state) {
    Patch patch;
    Window window(patch.model);
    int64_t n = 0;
    for (auto _ : state) {
        window.publish(int(n++));
        QApplication::processEvents();
    }
    report(state, n);
}

void unchanged(benchmark::State& state) {
    Patch patch;
    Window window(patch.model);
    window.publish(0, false);
    QApplication::processEvents();
    int64_t n = 0;
    for (auto _ : state) {
        window.publish(int(n++), false);
        QApplication::processEvents();
    }
    report(state, n);
}

void rebuilt(benchmark::State& state) {
    Patch patch;
    Window window(patch.model);
    int64_t n = 0;
    for (auto _ : state) {
        window.build();
        window.publish(int(n++));
        QApplication::processEvents();
    }
    report(state, n);
}

void hidden(benchmark::State& state) {
    Patch patch;
    Window window(patch.model);
    window.widget().hide();
    QApplication::processEvents();
    int64_t n = 0;
    for (auto _ : state) {
        window.publish(int(n++));
        QApplication::processEvents();
    }
    report(state, n);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The model reads and writes only the bench's own preferences, but nothing else may touch the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Theme::install(app);
    std::printf("running on core %d\n", sched_getcpu());
    benchmark::RegisterBenchmark("real cards/refreshed", refreshed)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("real cards/rebuilt (peer)", rebuilt)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("real cards/nothing changed", unchanged)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("real cards/hidden window", hidden)->Unit(benchmark::kMicrosecond);
    return benchratios::runWithRatios(
        argc, argv,
        {
            {"refreshed in place vs rebuilt", "real cards/refreshed", "real cards/rebuilt (peer)"},
            {"refreshed: % of a core at 30 publications/s", "real cards/refreshed", "", 0,
             "core_percent_at_30Hz"},
            {"nothing changed: % of a core at 30/s", "real cards/nothing changed", "", 0,
             "core_percent_at_30Hz"},
            {"hidden window: % of a core at 30/s", "real cards/hidden window", "", 0, "core_percent_at_30Hz"},
        });
}
