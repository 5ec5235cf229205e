// Runs the registered benchmarks and then prints, for each named pair, how many times faster the first
// was than the second in the same run, next to the goal.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace benchratios {

struct Ratio {
    std::string label;
    std::string numerator;   // benchmark name whose counter is divided ...
    std::string denominator; // ... by this one's; empty: the numerator's counter is printed as it is
    double goal = 0;         // printed as "goal >= goal"; 0 = none
    std::string counter = "items_per_second";
    double most = 0;        // printed as "goal <= most" for a cost that must stay low; 0 = none
    std::string unit = "x"; // printed after the value, e.g. "%" for a counter that is a share
};

// A counter of a benchmark of the run, by benchmark name and counter name; NaN when it did not run.
using CounterLookup = std::function<double(const std::string& benchmark, const std::string& counter)>;

// The machine's cores differ in speed, so a run says which core it ran on and whether it was pinned
// there (taskset -c N); only ratios measured in one run compare.
void printCore();

// Use as main(): initialises Google Benchmark from the command line, runs, prints the ratios, then lets
// `more` print figures derived from the run's counters.
int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios,
                  const std::function<void(const CounterLookup&)>& more = {});

} // namespace benchratios
