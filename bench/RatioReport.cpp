#include "RatioReport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace benchratios {

namespace {

// The console output as usual, plus every run's counters kept for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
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

// The ratio of the two runs' counters, the numerator's counter alone without a denominator, or NaN when
// a run is missing.
double valueOf(const CollectingReporter& reporter, const Ratio& ratio) {
    const auto counter = [&](const std::string& name) {
        const auto run = reporter.values.find(name);
        if (run == reporter.values.end() || !run->second.count(ratio.counter)) {
            return std::nan("");
        }
        return run->second.at(ratio.counter);
    };
    const double numerator = counter(ratio.numerator);
    return ratio.denominator.empty() ? numerator : numerator / counter(ratio.denominator);
}

} // namespace

int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    CollectingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nRatios (same run):\n");
    for (const Ratio& ratio : ratios) {
        const double value = valueOf(reporter, ratio);
        if (!(value >= 0)) {
            continue; // filtered out of this run
        }
        const char* unit = ratio.unit.c_str();
        if (ratio.goal > 0) {
            std::printf("  %-48s %7.2f%s  (goal >= %.2f%s: %s)\n", ratio.label.c_str(), value, unit,
                        ratio.goal, unit, value >= ratio.goal ? "met" : "NOT met");
        } else if (ratio.ceiling > 0) {
            std::printf("  %-48s %7.2f%s  (goal <= %.2f%s: %s)\n", ratio.label.c_str(), value, unit,
                        ratio.ceiling, unit, value <= ratio.ceiling ? "met" : "NOT met");
        } else {
            std::printf("  %-48s %7.2f%s\n", ratio.label.c_str(), value, unit);
        }
    }
    return 0;
}

} // namespace benchratios
