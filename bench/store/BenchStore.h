// What the store's benchmarks share: the drivers to run on, a clock, and printing.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/TestStore.h"

namespace bench {

struct Options {
  int count = 0;
  std::vector<testdb::Driver> drivers;
};

// --count N (default: defaultCount) and --driver sqlite|postgresql (default: both; PostgreSQL
// only when TRALVIK_TEST_PG_CONNECT names a server).
Options ParseOptions(int argc, char** argv, int defaultCount);

inline double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// "name: layer N/s, baseline M/s, ratio R".
void PrintRates(const std::string& what, double layerRate, const std::string& baseline, double baselineRate);

}  // namespace bench
