// The program's start-up time and its cost while it runs, measured in child processes of this one
// (each a fresh process, as a user's launch is), on Qt's offscreen platform unless a display is set:
//
//   launch to window     from the process's start to its main window exposed on the screen,
//                        next to a bare Qt window started the same way;
//   launch to sound      from the process's start to the first sound that the starting patch carries
//                        (the default input into TOLVI Audio Bridge) reaching the app that records from
//                        the bridge;
//   CPU                  of the whole process over 10 s, once the start has settled: the simulated Mac
//                        alone (its devices and apps, no program), the program with its window closed
//                        (menu-bar only) and with its window open. The program's own cost is the
//                        difference to the simulated Mac alone; its main and mixer threads are shown too.
//
// Run it pinned to one core (taskset -c N build/bench/AppBench); it says which core it runs on.
#include "HostSession.h"
#include "LaunchOptions.h"
#include "RouterAppDelegate.h"
#include "TolviRouterApp.h"

#include "Preferences.h"

#include <AppKit/NSAppleEventManager.h>
#include <host/Host.h>
#include <host/PlugInServer.h>
#include <host/ProcessModel.h>

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int launches = 7;
constexpr double settleSeconds = 3.0;
constexpr double measureSeconds = 10.0;

double monotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// CPU seconds of this process, and of the threads that are the program's own: the main thread and
// the engine's mixer thread.
struct Cpu {
    double process = 0;
    double main = 0;
    double mixer = 0;
};

double ticksToSeconds(const std::string& stat) {
    // utime and stime are the 14th and 15th fields, after the name in parentheses.
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && in >> field; ++i)
        if (i >= 14)
            ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Cpu cpuNow() {
    Cpu cpu;
    cpu.process = ticksToSeconds(readAll("/proc/self/stat"));
    const std::string self = std::to_string(getpid());
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        const std::string name = readAll(task.path() / "comm");
        if (task.path().filename() == self)
            cpu.main += ticksToSeconds(readAll(task.path() / "stat"));
        else if (name.rfind("TOLVI mixer", 0) == 0)
            cpu.mixer += ticksToSeconds(readAll(task.path() / "stat"));
    }
    return cpu;
}

void report(const Cpu& before, const Cpu& after) {
    std::printf("cpu %.6f\nmain %.6f\nmixer %.6f\n", (after.process - before.process) / measureSeconds,
                (after.main - before.main) / measureSeconds, (after.mixer - before.mixer) / measureSeconds);
}

// The program's own event loop, as it runs when nobody touches it.
void runEventLoopFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(std::chrono::milliseconds(static_cast<int>(seconds * 1000)), &loop, &QEventLoop::quit);
    loop.exec();
}

// --- The child's side: one launch or one measurement, printed as "key value" lines. ---

// The simulated Mac of a newcomer, with the driver installed in a root under `folder`.
void startHost(const fs::path& folder) {
    std::string error;
    host::PlugInServer::install(TOLVI_BRIDGE_BUNDLE, folder / "Mac", error);
    host::World world = shell::HostSession::livelyWorld();
    world.root = folder / "Mac";
    host::Host::start(world);
}

int child(const std::string& mode, const fs::path& folder, double spawnedAt, int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    if (mode == "bare") {
        QWidget window;
        window.resize(960, 660);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window, 10000))
            return 1;
        std::printf("window %.6f\n", monotonicSeconds() - spawnedAt);
        return 0;
    }
    shell::TolviRouterApp::setUp(app);
    startHost(folder);
    if (mode == "host") {
        runEventLoopFor(settleSeconds);
        const Cpu before = cpuNow();
        runEventLoopFor(measureSeconds);
        const Cpu after = cpuNow();
        report(before, after);
        host::Host::stop();
        return 0;
    }
    int status = 0;
    {
        shell::RouterAppEnvironment environment;
        environment.preferences = std::make_shared<router::Preferences>(folder / "preferences.conf");
        environment.content = shell::TolviRouterApp::content;
        environment.trayAvailable = false;
        environment.systemRoot = folder / "Mac";
        shell::RouterAppDelegate delegate(std::move(environment));
        appkit::handleAppleEvent(appkit::launchEvent({"TOLVI Router"}),
                                 [&] { delegate.applicationDidFinishLaunching(); });
        if (mode == "launch") {
            if (!QTest::qWaitForWindowExposed(delegate.window(), 10000))
                return 1;
            std::printf("window %.6f\n", monotonicSeconds() - spawnedAt);
            auto& processes = host::Host::current()->processes();
            processes.heardLevel("com.example.VideoCall"); // forget what came before
            for (const double end = monotonicSeconds() + 10; monotonicSeconds() < end; QTest::qWait(1)) {
                const auto level = processes.heardLevel("com.example.VideoCall");
                if (level && !level->peak.empty() &&
                    *std::max_element(level->peak.begin(), level->peak.end()) > 0) {
                    std::printf("sound %.6f\n", monotonicSeconds() - spawnedAt);
                    break;
                }
            }
        } else {
            if (mode == "menubar")
                delegate.window()->close();
            runEventLoopFor(settleSeconds);
            const Cpu before = cpuNow();
            runEventLoopFor(measureSeconds);
            const Cpu after = cpuNow();
            report(before, after);
        }
        delegate.applicationWillTerminate();
    }
    host::Host::stop();
    return status;
}

// --- The parent's side ---

struct Result {
    std::map<std::string, double> values;
};

Result run(const char* self, const std::string& mode) {
    const fs::path folder =
        fs::temp_directory_path() / ("tolvi-appbench-" + std::to_string(getpid()) + "-" + mode);
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path out = folder / "out.txt";
    char spawned[64] = {};
    const std::string folderText = folder.string();
    const char* args[] = {self, "--child", mode.c_str(), folderText.c_str(), spawned, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    std::snprintf(spawned, sizeof spawned, "%.9f", monotonicSeconds());
    posix_spawn(&pid, self, &actions, nullptr, const_cast<char* const*>(args), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    Result result;
    std::istringstream in(readAll(out));
    for (std::string key; in >> key;)
        in >> result.values[key];
    fs::remove_all(folder);
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    sched_getaffinity(0, sizeof set, &set);
    std::string list;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            list += (list.empty() ? "" : ",") + std::to_string(c);
    return list;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--child") {
        const double spawnedAt = std::stod(argv[4]);
        int qtArgc = 1;
        return child(argv[2], argv[3], spawnedAt, qtArgc, argv);
    }
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // The children keep their settings and runtime files in a folder of the run's own.
    const fs::path home = fs::temp_directory_path() / ("tolvi-appbench-" + std::to_string(getpid()));
    fs::create_directories(home / "config");
    fs::create_directories(home / "runtime");
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
    const char* self = "/proc/self/exe";
    char path[4096];
    const ssize_t n = readlink(self, path, sizeof path - 1);
    path[n > 0 ? n : 0] = '\0';
    std::printf("AppBench on core(s) %s, platform %s\n", cores().c_str(),
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "the display's");

    std::vector<double> bare, window, sound;
    for (int i = 0; i < launches; ++i) {
        bare.push_back(run(path, "bare").values["window"]);
        const Result launch = run(path, "launch");
        window.push_back(launch.values.count("window") ? launch.values.at("window") : 0);
        sound.push_back(launch.values.count("sound") ? launch.values.at("sound") : 0);
    }
    std::printf("\nLaunch (median of %d fresh processes):\n", launches);
    std::printf("  %-52s %8.1f ms\n", "a bare Qt window shown", median(bare) * 1e3);
    std::printf("  %-52s %8.1f ms  (%.2fx the bare window)\n", "TOLVI Router's window shown",
                median(window) * 1e3, median(window) / median(bare));
    std::printf("  %-52s %8.1f ms\n", "first sound through the starting patch", median(sound) * 1e3);

    const Result host = run(path, "host"), menubar = run(path, "menubar"), open = run(path, "window");
    const auto percent = [](double share) { return share * 100; };
    std::printf("\nCPU over %.0f s, %% of one core:\n", measureSeconds);
    std::printf("  %-52s %8.2f %%  (main thread %.2f %%)\n",
                "the simulated Mac alone (devices, apps, driver)", percent(host.values.at("cpu")),
                percent(host.values.at("main")));
    for (const auto& [label, r] : {std::pair{"menu-bar only", menubar}, std::pair{"window open", open}}) {
        const double own = r.values.at("cpu") - host.values.at("cpu");
        std::printf("  %-52s %8.2f %%  (program's own %.2f %%: main thread %.2f %%, mixer %.2f %%)%s\n",
                    (std::string("with TOLVI Router, ") + label).c_str(), percent(r.values.at("cpu")),
                    percent(own), percent(r.values.at("main")), percent(r.values.at("mixer")),
                    std::string(label) == "menu-bar only"
                        ? (percent(own) < 1.0 ? "  goal < 1 %: met" : "  goal < 1 %: NOT met")
                        : "");
    }
    std::printf("  %-52s %8.2fx\n", "ratio of the whole process to the simulated Mac alone (menu-bar only)",
                menubar.values.at("cpu") / host.values.at("cpu"));
    fs::remove_all(home);
    return 0;
}
