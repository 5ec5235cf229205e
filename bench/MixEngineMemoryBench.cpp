// How much memory an engine with a big patch takes, and what of it the mixer adds by running: 1,000 test
// tones into one output, and 400 tones into 100 recorders with every cable (40,000). Each case runs in a
// process of its own, which builds the patch, then runs the mixer thread for a few seconds of real time
// while the main thread takes a snapshot every 1/30 s as the model's tick does. Printed per case:
//
// - build_ms: the main thread's time to add every source, output and cable;
// - patch: the heap the built patch holds, before the mixer runs (the peer);
// - running: the most heap in use while the mixer ran, sampled at every tick, and its ratio to the patch;
// - peak_rss: the process's peak resident size, less what it held before building.
//
// Run it pinned (taskset -c N,M): the mixer falls behind on a slow core, and a mixer that falls behind
// is what makes backlogs grow. `MixEngineMemoryBench <case>` runs one case in this process (for heaptrack).
#include "MixEngine.h"
#include "RatioReport.h"
#include "SteadyPlayback.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using audiocore::MixEngine;
using audiocore::Uuid;
using Clock = std::chrono::steady_clock;

constexpr auto kTick = std::chrono::microseconds(33'333);
constexpr auto kSpan = std::chrono::seconds(4);

using benchdevices::SteadyPlayback;

struct Case {
    const char* name;
    int sources;
    int outputs;
    bool recorders; // else device outputs with bare rings
};

constexpr Case kCases[] = {
    {"1000 tones x 1 output", 1000, 1, false},
    {"400 tones x 100 recorders", 400, 100, true},
};

struct Figures {
    double buildMS = 0;
    double patchMB = 0;
    double runningMB = 0;
    double peakRssMB = 0;
    double skippedPercent = 0;
};

double heapMB() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / 1e6;
}

double peakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1e3;
}

void build(MixEngine& engine, const Case& c) {
    std::vector<Uuid> tones;
    for (int s = 0; s < c.sources; ++s) {
        tones.push_back(engine.addTone(200.0 + s, -40));
    }
    for (int o = 0; o < c.outputs; ++o) {
        const std::string name = "out " + std::to_string(o);
        const Uuid output = c.recorders ? engine.addRecorder(name)
                                        : engine.addOutput(name, std::make_shared<SteadyPlayback>());
        for (const Uuid& tone : tones) {
            engine.connect(tone, output);
        }
    }
}

Figures measure(const Case& c) {
    Figures figures;
    const double heapBefore = heapMB();
    const double rssBefore = peakRssMB();
    auto engine = std::make_unique<MixEngine>();
    const auto building = Clock::now();
    build(*engine, c);
    figures.buildMS = std::chrono::duration<double, std::milli>(Clock::now() - building).count();
    figures.patchMB = heapMB() - heapBefore;

    engine->start();
    audiocore::MixSnapshot report;
    double most = 0;
    const auto start = Clock::now();
    for (auto next = start + kTick; Clock::now() < start + kSpan; next += kTick) {
        std::this_thread::sleep_until(next);
        engine->snapshot(report);
        most = std::max(most, heapMB() - heapBefore);
    }
    const double span = std::chrono::duration<double>(Clock::now() - start).count();
    engine->stop();
    engine->snapshot(report);
    figures.runningMB = most;
    figures.peakRssMB = peakRssMB() - rssBefore;
    figures.skippedPercent = static_cast<double>(report.droppedFrames) / (span * 48000) * 100;
    return figures;
}

void print(const Case& c, const Figures& f) {
    std::printf(
        "%-28s build %8.1f ms  patch %7.1f MB  running %7.1f MB (%5.2fx the patch)  peak_rss %7.1f MB  "
        "skipped %4.1f %%\n",
        c.name, f.buildMS, f.patchMB, f.runningMB, f.runningMB / f.patchMB, f.peakRssMB, f.skippedPercent);
}

// Runs the case in a child, so that every case starts from a fresh heap and has its own peak.
bool runInChild(const Case& c, Figures& figures) {
    int channel[2];
    if (pipe(channel) != 0) {
        return false;
    }
    const pid_t child = fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        close(channel[0]);
        const Figures measured = measure(c);
        const bool written = write(channel[1], &measured, sizeof measured) == sizeof measured;
        _exit(written ? 0 : 1);
    }
    close(channel[1]);
    const bool read = ::read(channel[0], &figures, sizeof figures) == sizeof figures;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char** argv) {
    benchratios::printCore();
    for (const Case& c : kCases) {
        if (argc > 1) {
            if (std::strcmp(argv[1], c.name) == 0) {
                print(c, measure(c));
            }
            continue;
        }
        Figures figures;
        if (!runInChild(c, figures)) {
            std::printf("%-28s failed\n", c.name);
            continue;
        }
        print(c, figures);
    }
    return 0;
}
