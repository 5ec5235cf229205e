// The router window's cost while the model publishes 30 times a second: 16 inputs each feeding 16
// outputs (256 cables) on the simulated host, with the engine running, so that every card's meter
// moves on every tick. One iteration is one tick, made every 1/30 s, split by the CPU time of the main
// thread (and of Qt's painting helpers) into the model's tick, bringing the widgets up to date, and
// painting (the event loop's pass).
// "*_percent" counters are the share of one core that 30 such ticks a second take.
//
// The window is 960 × 660, as the program first opens it, and again as tall as a large screen allows.
// Peer: the same window repainted whole on every tick, as a view rebuilt from its state would be.
// Also measured: the window hidden, as after the user closed it (routing goes on). The event loop's pass
// without any window is measured first and taken off the painting phase of the others.
// Run pinned to one core: taskset -c 2 ./RouterViewBench
#include "RatioReport.h"

#include <Look/Theme.h>
#include <MainQueuePump.h>
#include <Preferences.h>
#include <RouterModel.h>
#include <RouterView.h>

#include <Dispatch/Dispatch.h>
#include <host/Host.h>

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sched.h>
#include <string>
#include <thread>

namespace {

using namespace router;

constexpr int kTicks = 150; // five seconds of publishing
constexpr auto kTickInterval = std::chrono::microseconds(33'333);

double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Qt hands parts of large fills to its own pool of threads and waits for them; their time is the
// window's too. The engine's and the host's threads are left out.
double pooledSeconds() {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "Thread (pooled)")
            continue;
        std::ifstream schedstat(task.path() / "schedstat");
        unsigned long long ns = 0;
        schedstat >> ns; // time on a CPU, in nanoseconds
        total += double(ns) * 1e-9;
    }
    return total;
}

// A model on the simulated host with 16 tones each connected to 16 recorders, its engine running, and
// the window on it `height` tall (its cards, far taller, scroll). Preferences live in a folder of their
// own.
class Rig {
public:
    Rig(bool window, int height) {
        dispatch::resetMainQueue();
        MainQueuePump::install();
        host_ = host::Host::start();
        preferences_ = std::make_shared<Preferences>(std::filesystem::path(folder_.path().toStdString()) /
                                                     "TOLVI Router.conf");
        preferences_->setRouterPatch(R"({"sources":[],"outputs":[],"cables":[]})");
        model_ = std::make_unique<RouterModel>(preferences_);
        model_->refreshVirtualDevices();
        model_->refreshDevices();
        model_->refreshApps();
        model_->restore();
        auto& engine = model_->engine();
        std::vector<Uuid> sources, outputs;
        for (int i = 0; i < 16; ++i) {
            sources.push_back(engine.addTone(220.0 * (1 + i % 4), -12 - i));
            outputs.push_back(engine.addRecorder("Recorder"));
        }
        for (const Uuid& s : sources)
            for (const Uuid& o : outputs)
                engine.connect(s, o);
        engine.start();
        model_->tick();
        if (window) {
            view_ = std::make_unique<RouterView>(*model_);
            view_->resize(960, height);
            view_->show();
        }
        for (int i = 0; i < 10; ++i)
            QApplication::processEvents();
    }
    ~Rig() {
        view_.reset();
        model_.reset();
        host::Host::stop();
        host_.reset();
        dispatch::resetMainQueue();
    }

    RouterModel& model() { return *model_; }
    RouterView* view() { return view_.get(); }

private:
    QTemporaryDir folder_;
    std::shared_ptr<host::Host> host_;
    std::shared_ptr<Preferences> preferences_;
    std::unique_ptr<RouterModel> model_;
    std::unique_ptr<RouterView> view_;
};

enum class Mode {
    none,    // no window at all: the model and the event loop alone
    changed, // the window, repainting what changed
    whole,   // the window, repainted whole on every tick
    hidden,  // the window, closed
};

// The window as the program first opens it, and as tall as a large screen lets it be.
constexpr int kFirstHeight = 660;
constexpr int kTallHeight = 1400;

// What the event loop costs per tick without a window (from the run without one, which runs first):
// the window's own cost is what comes on top of it.
double loopWithoutWindow = 0;

void run(benchmark::State& state, Mode mode, int height = kFirstHeight) {
    Rig rig(mode != Mode::none, height);
    if (mode == Mode::hidden) {
        rig.view()->hide();
        QApplication::processEvents();
    }
    RouterModel& model = rig.model();
    double tick = 0, update = 0, paint = 0;
    int64_t ticks = 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next += kTickInterval;
        std::this_thread::sleep_until(next); // the engine mixes meanwhile, so the meters move
        const double pooledBefore = pooledSeconds();
        const double t0 = threadSeconds();
        // The tick without its announcement, so the window's share can be told apart ...
        model.blockSignals(true);
        model.tick();
        model.blockSignals(false);
        const double t1 = threadSeconds();
        // ... which the window then receives as it would have.
        emit model.snapshotChanged();
        if (mode == Mode::whole)
            rig.view()->update();
        const double t2 = threadSeconds();
        QApplication::processEvents();
        const double t3 = threadSeconds();
        const double pooled = pooledSeconds() - pooledBefore; // read after the clock: not counted
        tick += t1 - t0;
        update += t2 - t1;
        paint += t3 - t2 + pooled;
        ++ticks;
    }
    const auto percent = [&](double seconds) { return seconds / double(ticks) * 30 * 100; };
    if (mode == Mode::none)
        loopWithoutWindow = paint / double(ticks);
    else
        paint -= loopWithoutWindow * double(ticks);
    state.counters["tick_percent"] = percent(tick);
    state.counters["update_percent"] = percent(update);
    state.counters["paint_percent"] = percent(std::max(0.0, paint));
    state.counters["window_percent"] = percent(std::max(0.0, update + paint));
    state.counters["total_percent"] = percent(std::max(0.0, tick + update + paint));
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir config(QDir::tempPath() + "/tolvi-router-bench-XXXXXX");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1); // never the user's own
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Theme::install(app);
    std::printf("running on core %d\n", sched_getcpu());
    struct Run {
        const char* name;
        Mode mode;
        int height;
    };
    for (const Run& r : {Run{"window/none (event loop alone)", Mode::none, kFirstHeight},
                         Run{"window/changed parts", Mode::changed, kFirstHeight},
                         Run{"window/changed parts, 1400 tall", Mode::changed, kTallHeight},
                         Run{"window/whole window (peer)", Mode::whole, kFirstHeight},
                         Run{"window/hidden", Mode::hidden, kFirstHeight}})
        benchmark::RegisterBenchmark(r.name, [r](benchmark::State& state) { run(state, r.mode, r.height); })
            ->Iterations(kTicks)
            ->Unit(benchmark::kMillisecond);
    // Runs of a fixed number of iterations are reported under their name and that number.
    const auto named = [](const char* name) {
        return std::string(name) + "/iterations:" + std::to_string(kTicks);
    };
    const auto share = [&](const char* label, const char* name, const char* counter, double most = 0) {
        return benchratios::Ratio{label, named(name), "", 0, counter, most, "%"};
    };
    return benchratios::runWithRatios(
        argc, argv,
        {
            share("visible: model tick, % of a core", "window/changed parts", "tick_percent"),
            share("visible: widget update, % of a core", "window/changed parts", "update_percent"),
            share("visible: painting, % of a core", "window/changed parts", "paint_percent"),
            share("visible: all, % of a core", "window/changed parts", "total_percent", 5),
            share("visible, 1400 tall: all, % of a core", "window/changed parts, 1400 tall", "total_percent",
                  5),
            share("hidden: model tick, % of a core", "window/hidden", "tick_percent"),
            share("hidden: window, % of a core", "window/hidden", "window_percent", 0.5),
            share("hidden: all, % of a core", "window/hidden", "total_percent"),
            share("peer (whole window repainted): all, % of a core", "window/whole window (peer)",
                  "total_percent"),
            {"whole window vs changed parts: window cost", named("window/whole window (peer)"),
             named("window/changed parts"), 0, "window_percent"},
        });
}
