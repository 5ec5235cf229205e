// Runs the registered benchmarks and then prints, for each named pair, how many times faster the first
// was than the second in the same run, next to the goal.
#pragma once

#include <string>
#include <vector>

namespace benchratios {

struct Ratio {
    std::string label;
    std::string numerator;   // benchmark name whose counter is divided ...
    std::string denominator; // ... by this one's; empty: the numerator's counter is printed as it is
    double goal = 0;         // printed as "goal >= goal"; 0 = none
    std::string counter = "items_per_second";
    std::string unit = "x"; // printed after the value, e.g. "%" for a counter that is a share
    double ceiling = 0;     // printed as "goal <= ceiling", for costs; 0 = none
};

// Use as main(): initialises Google Benchmark from the command line, runs, prints the ratios.
int runWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios);

} // namespace benchratios
