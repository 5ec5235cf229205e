/*
 * Runs Google Benchmark through a console reporter that also keeps every run's counters, then
 * prints the requested ratios from them. runWithRatios parses the command line, prints the core,
 * runs all benchmarks into CollectingReporter, then looks up each Ratio's counters through valueOf
 * and counterOf and judges the value against its `most` or `goal`. Last, `more` gets a lookup into
 * the same collected counters.
 */
#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

namespace benchratios {

namespace {

// The console output as usual, plus every run's counters kept for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // A later run with the same benchmark name overwrites earlier values.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            for (const auto& [name, counter] : run.counters) {
                values[run.benchmark_name()][name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::map<std::string, double>> values;
};

double counterOf(const CollectingReporter& reporter, const std::string& benchmark,
                 const std::string& counter) {
    const auto run = reporter.values.find(benchmark);
    if (run == reporter.values.end() || !run->second.count(counter)) {
        // NaN makes any ratio built from a missing run NaN too, which runWithRatios then skips.
        return std::nan("");
    }
    return run->second.at(counter);
}

// The ratio of the two runs' counters, the numerator's counter alone without a denominator, or NaN when
// a run is missing.
double valueOf(const CollectingReporter& reporter, const Ratio& ratio) {
    const double numerator = counterOf(reporter, ratio.numerator, ratio.counter);
    // A counter of 12 over one of 4 gives 3; with an empty denominator, 12 is printed as is.
    return ratio.denominator.empty() ? numerator
                                     : numerator / counterOf(reporter, ratio.denominator, ratio.counter);
}

} // namespace

void printCore() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::string cores;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                if (!cores.empty()) {
                    cores += ',';
                }
                cores += std::to_string(cpu);
            }
        }
    }
    // If sched_getaffinity fails, `allowed` stays zeroed, so the count is 0 and the run is
    // reported as not pinned.
    const bool pinned = CPU_COUNT(&allowed) == 1;
    std::printf("Running on CPU core %d (allowed: %s)%s\n", sched_getcpu(), cores.c_str(),
                pinned ? "" : "; NOT pinned: run it with taskset -c N");
}

int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                  const std::function<void(const CounterLookup&)>& more) {
    benchmark::Initialize(&argc, argv);
    // Returns 1 when arguments remain that Google Benchmark did not consume.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    printCore();
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nRatios (same run, CPU core %d):\n", sched_getcpu());
    for (const Ratio& ratio : ratios) {
        const double value = valueOf(reporter, ratio);
        // Written as a negated comparison so NaN, for which every comparison is false, is skipped
        // along with negative values.
        if (!(value >= 0)) {
            continue; // filtered out of this run
        }
        const char* unit = ratio.unit.c_str();
        // `most` is checked first, so a Ratio with both limits set is judged only against `most`.
        if (ratio.most > 0) {
            std::printf("  %-48s %7.2f%s  (goal <= %.2f%s: %s)\n", ratio.label.c_str(), value, unit,
                        ratio.most, unit, value <= ratio.most ? "met" : "NOT met");
        } else if (ratio.goal > 0) {
            std::printf("  %-48s %7.2f%s  (goal >= %.2f%s: %s)\n", ratio.label.c_str(), value, unit,
                        ratio.goal, unit, value >= ratio.goal ? "met" : "NOT met");
        } else {
            std::printf("  %-48s %7.2f%s\n", ratio.label.c_str(), value, unit);
        }
    }
    if (more) {
        // The lookup holds `reporter` by reference, so it is valid only during this call.
        more([&](const std::string& benchmark, const std::string& counter) {
            return counterOf(reporter, benchmark, counter);
        });
    }
    return 0;
}

} // namespace benchratios
