// 32 cards (16 inputs and 16 outputs), each with a symbol, a title and subtitle, a mute button, a live
// meter and a volume slider, brought up to date as the model's tick does: new peaks on every meter, the
// same gain, mute state and texts again. One iteration is one tick, painted on the offscreen platform.
// "core_percent_at_30Hz" is the share of one core that 30 such ticks a second take.
//
// Peer: the same cards repainted whole on every tick, as a view rebuilt from its state would be.
// Run pinned to one core: taskset -c 2 ./CardUpdateBench
#include "RatioReport.h"

#include <Controls/LevelMeter.h>
#include <Controls/MuteButton.h>
#include <Controls/VolumeSlider.h>
#include <Look/CardFrame.h>
#include <Look/SymbolView.h>
#include <Look/TextLabel.h>
#include <Look/Theme.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <sched.h>
#include <vector>

namespace {

using namespace router;

struct Card {
    CardFrame* frame;
    TextLabel* subtitle;
    MuteButton* mute;
    LevelMeter* meter;
    VolumeSlider* slider;
};

class Patch {
public:
    Patch() {
        window.setPalette(QApplication::palette());
        auto* grid = new QGridLayout(&window);
        grid->setSpacing(10);
        for (int i = 0; i < 32; ++i) {
            auto* frame = new CardFrame;
            frame->setFixedWidth(310);
            QVBoxLayout* stack = frame->contentLayout();
            stack->setSpacing(7);
            auto* header = new QHBoxLayout;
            header->addWidget(new SymbolView("mic.fill", 14));
            auto* titles = new QVBoxLayout;
            titles->addWidget(new TextLabel(QString("Input %1").arg(i), Theme::bodyMedium()));
            auto* subtitle = new TextLabel("Microphone or input", Theme::caption(), Theme::Tone::secondary);
            titles->addWidget(subtitle);
            header->addLayout(titles);
            header->addStretch();
            auto* mute = new MuteButton;
            header->addWidget(mute);
            stack->addLayout(header);
            auto* meter = new LevelMeter;
            stack->addWidget(meter);
            auto* slider = new VolumeSlider;
            stack->addWidget(slider);
            grid->addWidget(frame, i % 16, i / 16);
            cards.push_back({frame, subtitle, mute, meter, slider});
        }
        window.resize(window.sizeHint());
        window.show();
        QApplication::processEvents();
    }

    // One tick of the model: every card gets the snapshot's values; peaks move, the rest stays.
    void tick(int n) {
        for (std::size_t i = 0; i < cards.size(); ++i) {
            const Card& card = cards[i];
            const float level = 0.05f + 0.9f * float((n * 7 + i * 13) % 100) / 100;
            const std::array<float, 2> peak{level, level * 0.8f};
            card.meter->setPeak(peak);
            card.slider->setDb(-3.0);
            card.mute->setMuted(false);
            card.subtitle->setText("Microphone or input");
            card.frame->setHighlighted(false);
        }
    }

    QWidget window;
    std::vector<Card> cards;
};

void report(benchmark::State& state, int64_t ticks) {
    state.SetItemsProcessed(ticks);
    state.counters["core_percent_at_30Hz"] =
        benchmark::Counter(double(ticks) / 3000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void changedBars(benchmark::State& state) {
    Patch patch;
    int64_t n = 0;
    for (auto _ : state) {
        patch.tick(int(n++));
        QApplication::processEvents();
    }
    report(state, n);
}

void wholeCards(benchmark::State& state) {
    Patch patch;
    int64_t n = 0;
    for (auto _ : state) {
        patch.tick(int(n++));
        patch.window.update();
        QApplication::processEvents();
    }
    report(state, n);
}

void hidden(benchmark::State& state) {
    Patch patch;
    patch.window.hide();
    QApplication::processEvents();
    int64_t n = 0;
    for (auto _ : state) {
        patch.tick(int(n++));
        QApplication::processEvents();
    }
    report(state, n);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Theme::install(app);
    std::printf("running on core %d\n", sched_getcpu());
    benchmark::RegisterBenchmark("cards/changed bars", changedBars);
    benchmark::RegisterBenchmark("cards/whole cards (peer)", wholeCards);
    benchmark::RegisterBenchmark("cards/hidden window", hidden);
    return benchratios::runWithRatios(
        argc, argv,
        {
            {"changed bars vs whole cards", "cards/changed bars", "cards/whole cards (peer)"},
            {"changed bars: % of a core at 30 ticks/s", "cards/changed bars", "", 0, "core_percent_at_30Hz"},
            {"hidden window: % of a core at 30 ticks/s", "cards/hidden window", "", 0,
             "core_percent_at_30Hz"},
        });
}
