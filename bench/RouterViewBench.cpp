// The router window's cost while the model publishes 30 times a second: 16 inputs each feeding 16
// outputs (256 cables) on the simulated host, with the engine running, so that every card's meter
// moves on every tick. One iteration is one tick, made every 1/30 s, split by the CPU time of the main
// thread (and of Qt's painting helpers) into the model's tick, bringing the widgets up to date, and
// painting (the event loop's pass). The X server's CPU time over the same span is counted too.
// "*_percent" counters are the share of one core that 30 such ticks a second take.
//
// The window runs on a display of its own (Xvfb with the openbox window manager, started here when
// both are installed; Qt's offscreen platform otherwise, without the X server's share and the
// minimised case), 960 × 660 as the program first opens it, and again as tall as a large screen allows.
// Peers: the same window repainted whole on every tick, as a view rebuilt from its state would be, and
// the window brought up to date in full on every tick (as it was before ticks that move only the
// levels repainted the meters alone).
// Also measured: the window minimised through the window manager, and closed (routing goes on). The
// event loop's pass without any window is measured first and taken off the painting phase of the
// others.
// Big patches, restored from the preferences as at start-up: how long the model takes to restore them
// and the window to show them, how much memory that takes, and the tick's cost at 64 × 64.
// Run pinned to one core: taskset -c 2 ./RouterViewBench
#include "RatioReport.h"

#include <Look/Theme.h>
#include <MainQueuePump.h>
#include <Preferences.h>
#include <RouterModel.h>
#include <RouterView.h>
#include <TestTicker.h>

#include <Dispatch/Dispatch.h>
#include <host/Host.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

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

// The CPU time of another process, from /proc/<pid>/stat; 0 without one.
double processSeconds(pid_t pid) {
    if (pid <= 0)
        return 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            user = std::stoull(field);
        else if (i == 15)
            system = std::stoull(field);
    }
    return double(user + system) / double(sysconf(_SC_CLK_TCK));
}

double residentMegabytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// A display of our own: Xvfb with openbox, when both are installed; none otherwise.
class OwnDisplay {
public:
    OwnDisplay() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        if (!spawn({"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"},
                   server_)) {
            close(fds[0]);
            close(fds[1]);
            return;
        }
        close(fds[1]);
        char number[16] = {};
        const ssize_t got = read(fds[0], number, sizeof number - 1);
        close(fds[0]);
        if (got <= 0)
            return;
        name_ = ":" + std::string(number, std::size_t(got)).substr(0, std::string(number).find('\n'));
        setenv("DISPLAY", name_.c_str(), 1);
        if (!spawn({"openbox"}, manager_)) {
            name_.clear();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the manager takes the screen
    }
    ~OwnDisplay() { stop(); }

    void stop() {
        for (pid_t* pid : {&manager_, &server_})
            if (*pid > 0) {
                kill(*pid, SIGTERM);
                waitpid(*pid, nullptr, 0);
                *pid = 0;
            }
    }

    bool running() const { return !name_.empty(); }
    pid_t server() const { return server_; }

private:
    static bool spawn(std::vector<const char*> args, pid_t& pid) {
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int failed =
            posix_spawnp(&pid, args[0], &actions, nullptr, const_cast<char* const*>(args.data()), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed)
            pid = 0;
        return !failed;
    }

    std::string name_;
    pid_t server_ = 0;
    pid_t manager_ = 0;
};

const OwnDisplay* display = nullptr;

// A stored patch of `sources` tones and `outputs` recorders, every source connected to every output
// when `cabled`.
std::string storedPatch(int sources, int outputs, bool cabled) {
    std::string text = R"({"sources":[)";
    for (int i = 0; i < sources; ++i)
        text += std::string(i ? "," : "") + R"({"kind":"tone","name":"Tone )" + std::to_string(i + 1) +
                R"(","gainDB":-12,"muted":false})";
    text += R"(],"outputs":[)";
    for (int i = 0; i < outputs; ++i)
        text += std::string(i ? "," : "") + R"({"kind":"recorder","name":"Recorder )" +
                std::to_string(i + 1) + R"(","gainDB":0,"muted":false})";
    text += R"(],"cables":[)";
    bool first = true;
    for (int o = 0; cabled && o < outputs; ++o)
        for (int s = 0; s < sources; ++s) {
            text += (first ? "[" : ",[") + std::to_string(s) + "," + std::to_string(o) + "]";
            first = false;
        }
    return text + "]}";
}

// Lets the window lay out and paint until it shows on the display.
void settle(QWidget& window) {
    const auto exposed = [&] { return window.windowHandle() && window.windowHandle()->isExposed(); };
    for (int pass = 0; pass < 200 && (pass < 10 || !exposed()); ++pass) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (pass >= 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// What a rig restores: `sources` tones and `outputs` recorders, all connected when `cabled`.
struct Patch {
    int sources = 16;
    int outputs = 16;
    bool cabled = true;
};

// A model on the simulated host restored from a stored patch of `sources` tones and `outputs`
// recorders (by default 16 each, all connected), its engine running, and the window on it `height`
// tall (its cards, far taller, scroll). Preferences live in a folder of their own.
class Rig {
public:
    Rig(bool window, int height, Patch patch = {}) {
        dispatch::resetMainQueue();
        MainQueuePump::install();
        host_ = host::Host::start();
        preferences_ = std::make_shared<Preferences>(std::filesystem::path(folder_.path().toStdString()) /
                                                     "TOLVI Router.conf");
        preferences_->setRouterPatch(storedPatch(patch.sources, patch.outputs, patch.cabled));
        const double memoryBefore = residentMegabytes();
        QElapsedTimer clock;
        clock.start();
        model_ = std::make_unique<RouterModel>(preferences_, router::test::testTicker(ticker_));
        model_->refreshVirtualDevices();
        model_->refreshDevices();
        model_->refreshApps();
        model_->restore();
        model_->engine().start();
        tick();
        restoreSeconds_ = double(clock.nsecsElapsed()) * 1e-9;
        modelMegabytes_ = residentMegabytes() - memoryBefore;
        if (window) {
            const double cpuBefore = threadSeconds();
            view_ = std::make_unique<RouterView>(*model_);
            view_->resize(960, height);
            view_->show();
            settle(*view_);
            showSeconds_ = double(clock.nsecsElapsed()) * 1e-9 - restoreSeconds_;
            showThreadSeconds_ = threadSeconds() - cpuBefore;
        }
        megabytes_ = residentMegabytes() - memoryBefore - modelMegabytes_;
    }
    ~Rig() {
        view_.reset();
        if (abandoned_) {
            // The engine of a big patch mixes slower than real time, and stopping it waits on that: it is
            // left running, and the program ends without stopping it.
            (void)model_.release();
            (void)new std::shared_ptr<host::Host>(std::move(host_));
            return;
        }
        model_.reset();
        host::Host::stop();
        host_.reset();
        dispatch::resetMainQueue();
    }

    // Leaves the model, its engine and the host running when the rig goes.
    void abandon() { abandoned_ = true; }

    RouterModel& model() { return *model_; }
    // One tick of the model, as its timer gives it.
    void tick() const { ticker_->fire(); }
    RouterView* view() { return view_.get(); }
    double restoreSeconds() const { return restoreSeconds_; }
    double showSeconds() const { return showSeconds_; }
    // The main thread's own time for that: the engine's mixer, on the same core, takes the rest.
    double showThreadSeconds() const { return showThreadSeconds_; }
    // What the process took while the window was made and shown (the engine's mixer, which starts
    // before, allocates meanwhile too), and what the model and its engine took before it.
    double megabytes() const { return megabytes_; }
    double modelMegabytes() const { return modelMegabytes_; }

private:
    QTemporaryDir folder_;
    std::shared_ptr<host::Host> host_;
    std::shared_ptr<Preferences> preferences_;
    std::unique_ptr<RouterModel> model_;
    router::test::TestTicker* ticker_ = nullptr; // the model's
    std::unique_ptr<RouterView> view_;
    double restoreSeconds_ = 0;
    double showSeconds_ = 0;
    double showThreadSeconds_ = 0;
    double megabytes_ = 0;
    double modelMegabytes_ = 0;
    bool abandoned_ = false;
};

enum class Mode {
    none,      // no window at all: the model and the event loop alone
    changed,   // the window, repainting what changed
    whole,     // the window, repainted whole on every tick
    full,      // the window, brought up to date in full on every tick
    minimised, // the window, minimised through the window manager
    closed,    // the window, closed
};

// The window as the program first opens it, and as tall as a large screen lets it be.
constexpr int kFirstHeight = 660;
constexpr int kTallHeight = 1400;

// What the event loop costs per tick without a window (from the run without one, which runs first):
// the window's own cost is what comes on top of it.
double loopWithoutWindow = 0;

void run(benchmark::State& state, Mode mode, int height = kFirstHeight, Patch patch = {}) {
    Rig rig(mode != Mode::none, height, patch);
    if (mode == Mode::minimised) {
        rig.view()->showMinimized();
        for (int pass = 0; pass < 200 && rig.view()->windowHandle()->isExposed(); ++pass) {
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (rig.view()->windowHandle()->isExposed()) {
            state.SkipWithError("the window manager did not minimise the window");
            return;
        }
    } else if (mode == Mode::closed) {
        rig.view()->hide();
        QApplication::processEvents();
    }
    RouterModel& model = rig.model();
    const pid_t server = display ? display->server() : 0;
    double tick = 0, update = 0, paint = 0;
    int64_t ticks = 0;
    const double serverBefore = processSeconds(server);
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
        next += kTickInterval;
        std::this_thread::sleep_until(next); // the engine mixes meanwhile, so the meters move
        const double pooledBefore = pooledSeconds();
        const double t0 = threadSeconds();
        // The tick without its announcement, so the window's share can be told apart ...
        model.blockSignals(true);
        rig.tick();
        model.blockSignals(false);
        const double t1 = threadSeconds();
        // ... which the window then receives as it would have.
        emit model.snapshotChanged();
        if (mode == Mode::whole)
            rig.view()->update();
        else if (mode == Mode::full)
            emit model.sourceColorsChanged(); // taken as a change of more than the levels
        const double t2 = threadSeconds();
        QApplication::processEvents();
        const double t3 = threadSeconds();
        const double pooled = pooledSeconds() - pooledBefore; // read after the clock: not counted
        tick += t1 - t0;
        update += t2 - t1;
        paint += t3 - t2 + pooled;
        ++ticks;
    }
    // The X server draws what was flushed to it meanwhile; the last tick's flush is given its time.
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double serverSeconds = processSeconds(server) - serverBefore;
    const double seconds = double(ticks) / 30;
    const auto percent = [&](double spent) { return spent / double(ticks) * 30 * 100; };
    if (mode == Mode::none)
        loopWithoutWindow = paint / double(ticks);
    else
        paint -= loopWithoutWindow * double(ticks);
    state.counters["tick_percent"] = percent(tick);
    state.counters["update_percent"] = percent(update);
    state.counters["paint_percent"] = percent(std::max(0.0, paint));
    state.counters["window_percent"] = percent(std::max(0.0, update + paint));
    state.counters["total_percent"] = percent(std::max(0.0, tick + update + paint));
    state.counters["x_server_percent"] = serverSeconds / seconds * 100;
    state.counters["main_and_x_percent"] =
        percent(std::max(0.0, tick + update + paint)) + serverSeconds / seconds * 100;
    state.counters["restore_s"] = rig.restoreSeconds();
    state.counters["show_s"] = rig.showSeconds();
    state.counters["memory_MB"] = rig.megabytes();
}

// Restores a big patch and shows the window on it, then scrolls; one iteration.
void showBig(benchmark::State& state, Patch patch) {
    for (auto _ : state) {
        Rig rig(true, kFirstHeight, patch);
        QElapsedTimer clock;
        clock.start();
        QScrollBar* bar = rig.view()->patchScrollBar();
        // As a wheel scrolls: 60 points at a time, 20 steps down from the middle.
        bar->setValue(bar->maximum() / 2);
        QApplication::processEvents();
        clock.restart();
        for (int step = 0; step < 20; ++step) {
            bar->setValue(bar->value() + 60);
            QApplication::processEvents();
        }
        state.counters["restore_s"] = rig.restoreSeconds();
        state.counters["show_s"] = rig.showSeconds();
        state.counters["show_main_thread_s"] = rig.showThreadSeconds();
        state.counters["scroll_step_ms"] = double(clock.nsecsElapsed()) * 1e-6 / 20;
        state.counters["memory_MB"] = rig.megabytes();
        state.counters["model_memory_MB"] = rig.modelMegabytes();
        QElapsedTimer quit;
        quit.start();
        rig.view()->close();
        state.counters["close_s"] = double(quit.nsecsElapsed()) * 1e-9;
        // Said at once: stopping an engine that mixes a big patch slower than real time may take long.
        std::printf("%d x %d: restored in %.2f s (model and engine %.0f MB), shown in %.2f s (main thread "
                    "%.2f s, %.0f MB meanwhile), "
                    "%.1f ms a scroll step\n",
                    patch.sources, patch.outputs, rig.restoreSeconds(), rig.modelMegabytes(),
                    rig.showSeconds(), rig.showThreadSeconds(), rig.megabytes(),
                    state.counters["scroll_step_ms"].value);
        std::fflush(stdout);
        if (patch.sources >= 400)
            rig.abandon(); // the last runs: nothing starts a host after them
    }
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir config(QDir::tempPath() + "/tolvi-router-bench-XXXXXX");
    setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1); // never the user's own
    OwnDisplay own;
    if (own.running()) {
        display = &own;
        qputenv("QT_QPA_PLATFORM", "xcb");
        std::printf("on a display of its own (Xvfb with openbox)\n");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        std::printf("Xvfb or openbox is missing: offscreen, without the X server and minimising\n");
    }
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Theme::install(app);
    std::printf("running on core %d\n", sched_getcpu());
    struct Run {
        const char* name;
        Mode mode;
        int height;
    };
    std::vector<Run> runs{{"window/none (event loop alone)", Mode::none, kFirstHeight},
                          {"window/changed parts", Mode::changed, kFirstHeight},
                          {"window/changed parts, 1400 tall", Mode::changed, kTallHeight},
                          {"window/whole window (peer)", Mode::whole, kFirstHeight},
                          {"window/in full every tick (peer)", Mode::full, kFirstHeight},
                          {"window/closed", Mode::closed, kFirstHeight}};
    if (display)
        runs.push_back({"window/minimised", Mode::minimised, kFirstHeight});
    for (const Run& r : runs)
        benchmark::RegisterBenchmark(r.name, [r](benchmark::State& state) { run(state, r.mode, r.height); })
            ->Iterations(kTicks)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("window/64 x 64",
                                 [](benchmark::State& state) {
                                     run(state, Mode::changed, kFirstHeight, {64, 64, true});
                                 })
        ->Iterations(kTicks)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(
        "window/64 x 64 minimised",
        [](benchmark::State& state) {
            run(state, display ? Mode::minimised : Mode::closed, kFirstHeight, {64, 64, true});
        })
        ->Iterations(kTicks)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("big/empty",
                                 [](benchmark::State& state) {
                                     showBig(state, {0, 0, false});
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("big/64 x 64",
                                 [](benchmark::State& state) {
                                     showBig(state, {64, 64, true});
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // 40,000 connected-input chips, each a few widgets: this takes many minutes to show, so it runs only
    // when asked for with TOLVI_BENCH_HUGE=1.
    if (std::getenv("TOLVI_BENCH_HUGE"))
        benchmark::RegisterBenchmark("big/400 x 100",
                                     [](benchmark::State& state) {
                                         showBig(state, {400, 100, true});
                                     })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("big/1000 tones",
                                 [](benchmark::State& state) {
                                     showBig(state, {1000, 0, false});
                                 })
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    // Runs of a fixed number of iterations are reported under their name and that number.
    const auto named = [](const char* name) {
        return std::string(name) + "/iterations:" + std::to_string(kTicks);
    };
    const auto once = [](const char* name) { return std::string(name) + "/iterations:1"; };
    const auto share = [&](const char* label, const char* name, const char* counter, double most = 0) {
        return benchratios::Ratio{label, named(name), "", 0, counter, most, "%"};
    };
    const auto seconds = [&](const char* label, const char* name, const char* counter, double most = 0) {
        return benchratios::Ratio{label, once(name), "", 0, counter, most, " s"};
    };
    const int status = benchratios::runWithRatios(
        argc, argv,
        {
            share("shown: model tick, % of a core", "window/changed parts", "tick_percent"),
            share("shown: widget update, % of a core", "window/changed parts", "update_percent"),
            share("shown: painting, % of a core", "window/changed parts", "paint_percent"),
            share("shown: X server, % of a core", "window/changed parts", "x_server_percent"),
            share("shown: main thread + X server, % of a core", "window/changed parts", "main_and_x_percent",
                  3),
            share("shown, 1400 tall: main thread + X server, % of a core", "window/changed parts, 1400 tall",
                  "main_and_x_percent", 3),
            share("minimised: window, % of a core", "window/minimised", "window_percent"),
            share("minimised: main thread (model tick included), % of a core", "window/minimised",
                  "total_percent", 0.3),
            share("minimised: X server, % of a core", "window/minimised", "x_server_percent"),
            share("closed: window, % of a core", "window/closed", "window_percent"),
            share("closed: main thread (model tick included), % of a core", "window/closed", "total_percent",
                  0.3),
            share("peer (whole window repainted): main thread + X server, % of a core",
                  "window/whole window (peer)", "main_and_x_percent"),
            share("peer (in full every tick, as before): main thread + X server, % of a core",
                  "window/in full every tick (peer)", "main_and_x_percent"),
            {"whole window vs changed parts: window cost", named("window/whole window (peer)"),
             named("window/changed parts"), 0, "window_percent"},
            {"in full every tick (as before) vs changed parts: window cost",
             named("window/in full every tick (peer)"), named("window/changed parts"), 0, "window_percent"},
            share("64 x 64 shown: main thread, % of a core", "window/64 x 64", "total_percent", 10),
            share("64 x 64 minimised: main thread, % of a core", "window/64 x 64 minimised", "total_percent"),
            seconds("empty patch: restore and show", "big/empty", "show_s"),
            seconds("64 x 64: restore", "big/64 x 64", "restore_s"),
            seconds("64 x 64: show", "big/64 x 64", "show_s", 1),
            seconds("64 x 64: show, the main thread's own time", "big/64 x 64", "show_main_thread_s", 1),
            seconds("400 x 100: restore", "big/400 x 100", "restore_s"),
            seconds("400 x 100: show", "big/400 x 100", "show_s"),
            seconds("1000 tones: restore", "big/1000 tones", "restore_s"),
            seconds("1000 tones: show", "big/1000 tones", "show_s"),
            seconds("1000 tones: show, the main thread's own time", "big/1000 tones", "show_main_thread_s"),
            seconds("64 x 64: close", "big/64 x 64", "close_s"),
            seconds("400 x 100: close", "big/400 x 100", "close_s"),
            {"64 x 64: scroll step", once("big/64 x 64"), "", 0, "scroll_step_ms", 0, " ms"},
            {"400 x 100: scroll step", once("big/400 x 100"), "", 0, "scroll_step_ms", 0, " ms"},
            {"1000 tones: scroll step", once("big/1000 tones"), "", 0, "scroll_step_ms", 0, " ms"},
            {"400 x 100: memory taken while showing", once("big/400 x 100"), "", 0, "memory_MB", 0, " MB"},
            {"1000 tones: memory taken while showing", once("big/1000 tones"), "", 0, "memory_MB", 0, " MB"},
        });
    // The engines of the big patches still run: the program ends without stopping them.
    std::fflush(stdout);
    own.stop();
    std::_Exit(status);
}
