// The routing model's cost on the main thread with a large patch: 16 device sources into 16 device
// outputs with every cable, 30 running apps (10 playing, 5 recording from the driver) and 4 virtual
// devices, on the simulated Mac with the driver loaded, the engine mixing on its own thread.
//
// - Live: the program's event loop for five seconds, with the real 1/30 s timer, the once-a-second
//   refresh and whatever the host's notifications bring; the main thread's CPU time as a share of one
//   core (goal: below 1 %), next to the same loop woken by a bare 30 Hz timer while the model's own
//   timer is stopped. Both spans are measured, not assumed.
// - Where the time goes: one tick (the engine's snapshot, colours, publication) next to the engine's
//   snapshot alone, each taken as the running program takes them: one every 1/30 s, with the mixer
//   mixing on its own thread and the caches cold (a large buffer is walked between calls, as the rest
//   of the program and the system would); the tight loop on hot caches is shown beside them. Each list
//   refresh too, put together as one second's work. Goal: the tick below 0.3 % of a core.
// - One save next to encoding the patch alone (the rest is the preferences' write), and one restore
//   next to decoding the patch alone (the rest is opening 32 devices).
//
// Run it pinned to one core (taskset -c N); it prints the core.
#include "BenchPatch.h"
#include "RatioReport.h"

#include "PatchCodec.h"
#include "Preferences.h"
#include "RouterModel.h"
#include "TestTicker.h"

#include "VirtualDevices.h"

#include <AudioServerPlugIn/PlugInHost.h>
#include <Dispatch/Dispatch.h>
#include <host/Host.h>
#include <host/ProcessModel.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sched.h>
#include <thread>
#include <vector>

namespace {

constexpr int kApps = 30;

using benchpatch::bigPatch;
using benchpatch::kDevices;
using benchpatch::threadSeconds;

// The simulated Mac, the driver, the preferences and a started model, made once for every benchmark.
struct Setup {
    QTemporaryDir folder;
    std::filesystem::path root;
    std::shared_ptr<host::Host> host;
    std::shared_ptr<router::Preferences> preferences;
    std::unique_ptr<router::RouterModel> model;
    router::test::TestTicker* ticker = nullptr; // the model's
    std::string storedText;

    Setup() {
        root = std::filesystem::path(folder.path().toStdString()) / "mac";
        const auto plugIns = pluginhost::PlugInHost::plugInFolder(root);
        std::filesystem::create_directories(plugIns);
        std::filesystem::copy(TOLVI_BRIDGE_BUNDLE, plugIns / "TolviAudioBridge.driver",
                              std::filesystem::copy_options::recursive);
        host::World world = host::World::builtIn();
        world.root = root;
        world.devices.clear();
        world.apps.clear();
        for (int i = 0; i < kDevices; ++i) {
            host::DeviceConfig in;
            in.uid = "in-" + std::to_string(i);
            in.name = "Input " + std::to_string(i);
            in.inputStreams = {2};
            in.sampleRate = i % 2 ? 44100.0 : 48000.0;
            in.input = {host::SignalConfig::Kind::Sine, 200.0 + 50 * i, 0, 0.2, 1, {}};
            world.devices.push_back(in);
            host::DeviceConfig out;
            out.uid = "out-" + std::to_string(i);
            out.name = "Output " + std::to_string(i);
            out.outputStreams = {2};
            world.devices.push_back(out);
        }
        for (int i = 0; i < kApps; ++i) {
            host::AppConfig app;
            app.bundleID = "com.bench.app-" + std::to_string(i);
            app.name = "App " + std::to_string(kApps - i);
            app.play = host::SignalConfig{host::SignalConfig::Kind::Sine, 300.0 + i, 0, 0.1, 1, {}};
            app.playing = i < 10;
            if (i >= 10 && i < 15) {
                app.recordDevice = "com.tolvi.audiobridge.device";
                app.recording = true;
            }
            world.apps.push_back(app);
        }
        host = host::Host::start(world);
        for (int i = 0; i < 4; ++i)
            audiocore::VirtualDevices::create("Virtual " + std::to_string(i));

        storedText = *router::PatchCodec::encode(bigPatch());
        preferences = std::make_shared<router::Preferences>(
            std::filesystem::path(folder.path().toStdString()) / "TOLVI Router.json");
        preferences->setRouterPatch(storedText);
        model = std::make_unique<router::RouterModel>(preferences, router::test::testTicker(ticker));
        model->start(); // restores the patch: the microphone is authorised
    }
};

std::unique_ptr<Setup> made;

Setup& setup() {
    if (!made)
        made = std::make_unique<Setup>();
    return *made;
}

// Mean main-thread CPU seconds per call of each piece, for the summary.
struct Means {
    double snapshot = 0, tick = 0, devices = 0, apps = 0, virtualDevices = 0, live = 0, liveTicks = 0,
           bare = 0;
} means;

// Runs `body` for every iteration and returns the mean thread CPU seconds of one call.
template <typename Body>
double measure(benchmark::State& state, Body body) {
    const double start = threadSeconds();
    for (auto _ : state)
        body();
    const double mean = (threadSeconds() - start) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["cpu_us"] = mean * 1e6;
    return mean;
}

std::atomic<uint64_t> frozenNow{0};

double wallSeconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_LiveFiveSeconds(benchmark::State& state) {
    auto& s = setup();
    int ticks = 0;
    QObject::connect(s.model.get(), &router::RouterModel::snapshotChanged, [&] { ++ticks; });
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const auto wall = std::chrono::steady_clock::now();
        const double start = threadSeconds();
        ticks = 0;
        loop.exec();
        const double span = wallSeconds(wall);
        means.live = (threadSeconds() - start) / span;
        means.liveTicks = ticks / span;
    }
    s.model->disconnect();
    state.counters["core_percent"] = means.live * 100.0;
    state.counters["ticks_per_second"] = means.liveTicks;
}
BENCHMARK(BM_LiveFiveSeconds)->Iterations(1)->Unit(benchmark::kMillisecond);

// The peer of the live run: the same event loop woken by a bare 1/30 s timer that does nothing, on the
// same busy Mac, with the model's own timer stopped meanwhile. What the live run costs beyond it is the
// model's.
void BM_BareTimerFiveSeconds(benchmark::State& state) {
    auto& s = setup();
    QTimer* modelTimer = s.model->findChild<QTimer*>();
    if (modelTimer != nullptr)
        modelTimer->stop();
    for (auto _ : state) {
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.start(std::chrono::milliseconds(33));
        QObject::connect(&timer, &QTimer::timeout, [] {});
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        const auto wall = std::chrono::steady_clock::now();
        const double start = threadSeconds();
        loop.exec();
        means.bare = (threadSeconds() - start) / wallSeconds(wall);
    }
    if (modelTimer != nullptr)
        modelTimer->start();
    state.counters["core_percent"] = means.bare * 100.0;
}
BENCHMARK(BM_BareTimerFiveSeconds)->Iterations(1)->Unit(benchmark::kMillisecond);

// Evicts the caches as the rest of the program and the system do between two ticks: walks a buffer
// larger than the last-level cache.
void coolCaches() {
    static std::vector<unsigned char> buffer(64 << 20);
    static unsigned char salt = 0;
    ++salt;
    for (std::size_t k = 0; k < buffer.size(); k += 64)
        buffer[k] = static_cast<unsigned char>(buffer[k] + salt);
    benchmark::DoNotOptimize(buffer.data());
}

// Runs `body` once every 1/30 s, on cold caches, and returns the mean thread CPU seconds of one call;
// the worst call's wall time (which includes any wait for the engine lock) goes into the counters.
template <typename Body>
double measureAtTickRhythm(benchmark::State& state, Body body) {
    double total = 0, worstWall = 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        state.PauseTiming();
        coolCaches();
        next += std::chrono::microseconds(33'333);
        std::this_thread::sleep_until(next);
        state.ResumeTiming();
        const auto wall = std::chrono::steady_clock::now();
        const double start = threadSeconds();
        body();
        total += threadSeconds() - start;
        worstWall = std::max(worstWall, wallSeconds(wall));
    }
    const double mean = total / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["cpu_us"] = mean * 1e6;
    state.counters["worst_wall_us"] = worstWall * 1e6;
    return mean;
}

// The engine's snapshot into a kept report, as the tick takes it.
void BM_EngineSnapshot(benchmark::State& state) {
    auto& engine = setup().model->engine();
    audiocore::MixSnapshot report;
    engine.snapshot(report);
    means.snapshot = measureAtTickRhythm(state, [&] { engine.snapshot(report); });
}
BENCHMARK(BM_EngineSnapshot)->Iterations(150)->Unit(benchmark::kMicrosecond);

// The same in a tight loop on hot caches, which is not how the program runs: shown for comparison.
void BM_EngineSnapshotTightLoop(benchmark::State& state) {
    auto& engine = setup().model->engine();
    audiocore::MixSnapshot report;
    measure(state, [&] { engine.snapshot(report); });
}
BENCHMARK(BM_EngineSnapshotTightLoop)->Unit(benchmark::kMicrosecond);

void BM_Tick(benchmark::State& state) {
    auto& ticker = *setup().ticker;
    // A clock that stands still: after the first tick no refresh is due, so this is the tick alone.
    frozenNow = dispatch::now();
    dispatch::installClock([] { return frozenNow.load(); });
    ticker.fire();
    ticker.fire();
    means.tick = measureAtTickRhythm(state, [&] { ticker.fire(); });
    dispatch::installClock(nullptr);
}
BENCHMARK(BM_Tick)->Iterations(150)->Unit(benchmark::kMicrosecond);

void BM_RefreshDevices(benchmark::State& state) {
    auto& model = *setup().model;
    means.devices = measure(state, [&] { model.refreshDevices(); });
}
BENCHMARK(BM_RefreshDevices)->Unit(benchmark::kMicrosecond);

void BM_RefreshAppsAndListeners(benchmark::State& state) {
    auto& model = *setup().model;
    means.apps = measure(state, [&] { model.refreshApps(); });
}
BENCHMARK(BM_RefreshAppsAndListeners)->Unit(benchmark::kMicrosecond);

void BM_RefreshVirtualDevices(benchmark::State& state) {
    auto& model = *setup().model;
    means.virtualDevices = measure(state, [&] { model.refreshVirtualDevices(); });
}
BENCHMARK(BM_RefreshVirtualDevices)->Unit(benchmark::kMicrosecond);

void BM_Encode(benchmark::State& state) {
    const auto patch = *router::PatchCodec::decode(setup().storedText);
    measure(state, [&] { benchmark::DoNotOptimize(router::PatchCodec::encode(patch)); });
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMicrosecond);

void BM_Save(benchmark::State& state) {
    auto& model = *setup().model;
    measure(state, [&] { model.save(); });
}
BENCHMARK(BM_Save)->Unit(benchmark::kMicrosecond);

void BM_Decode(benchmark::State& state) {
    const std::string& text = setup().storedText;
    measure(state, [&] { benchmark::DoNotOptimize(router::PatchCodec::decode(text)); });
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

void BM_Restore(benchmark::State& state) {
    auto& s = setup();
    s.preferences->setRouterPatch(s.storedText);
    double total = 0;
    for (auto _ : state) {
        // Only the restore counts: making the model and closing its 32 devices again do not.
        router::RouterModel fresh(s.preferences);
        fresh.refreshDevices();
        const auto wall = std::chrono::steady_clock::now();
        const double start = threadSeconds();
        fresh.restore();
        total += threadSeconds() - start;
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["cpu_us"] = total / static_cast<double>(state.iterations()) * 1e6;
}
BENCHMARK(BM_Restore)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("Running on core %d\n", sched_getcpu());
    const int result = benchratios::runWithRatios(
        argc, argv,
        {
            {"tick / engine snapshot alone (time, 30 Hz, cold)", "BM_EngineSnapshot/iterations:150",
             "BM_Tick/iterations:150"},
            {"snapshot at 30 Hz cold / tight loop (time)", "BM_EngineSnapshotTightLoop",
             "BM_EngineSnapshot/iterations:150"},
            {"save / encoding alone (time)", "BM_Encode", "BM_Save"},
            {"restore / decoding alone (time)", "BM_Decode", "BM_Restore/iterations:20/manual_time"},
            {"live event loop / bare 30 Hz timer loop (CPU)", "BM_LiveFiveSeconds/iterations:1",
             "BM_BareTimerFiveSeconds/iterations:1", 0, "core_percent"},
        });
    if (means.tick > 0 && means.devices > 0) {
        // One second of the model's work: 30 ticks and one refresh of every list.
        const double snapshots = 30 * means.snapshot;
        // The tick beyond its snapshot; on a busy machine the two means are within each other's noise.
        const double rest = 30 * std::max(0.0, means.tick - means.snapshot);
        const double total = 30 * means.tick + means.devices + means.apps + means.virtualDevices;
        const auto line = [&](const char* what, double seconds) {
            std::printf("  %-44s %8.1f us  %5.1f %%\n", what, seconds * 1e6, seconds / total * 100);
        };
        std::printf("\nOne second of ticks, modelled from the parts (main thread CPU):\n");
        line("30 engine snapshots (copy out of the engine)", snapshots);
        line("30 x colours and publication", rest);
        line("device list refresh", means.devices);
        line("app list and listener refresh", means.apps);
        line("virtual device refresh", means.virtualDevices);
        std::printf("  %-44s %8.1f us  = %.3f %% of one core (goal < 1 %%)\n", "total", total * 1e6,
                    total * 100);
        std::printf("  %-44s %8.1f us  = %.3f %% of one core (goal < 0.3 %%)\n", "of which the 30 ticks",
                    30 * means.tick * 1e6, 30 * means.tick * 100);
    }
    if (means.live > 0)
        std::printf("Live, 5 s of the event loop: %.3f %% of one core at %.1f ticks/s (goal < 1 %%); "
                    "a bare 30 Hz timer loop without the model's timer: %.3f %%; the model's share: "
                    "%.3f %%\n",
                    means.live * 100, means.liveTicks, means.bare * 100, (means.live - means.bare) * 100);
    // The model first, then the host: nothing of the simulated Mac may run on while the program exits.
    if (made) {
        made->model.reset();
        made->host.reset();
        host::Host::stop();
        made.reset();
    }
    return result;
}
