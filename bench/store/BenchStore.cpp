/*
 * Turns a benchmark's arguments into a run count and the drivers to run on, and prints one aligned
 * result line per comparison. ParseOptions exits the process on any argument it does not know, so
 * callers can use its result directly.
 */
#include "BenchStore.h"

#include <cstdlib>
#include <cstring>

namespace bench {

Options ParseOptions(int argc, char** argv, int defaultCount) {
  Options options;
  options.count = defaultCount;
  std::string driver = "all";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--count") && i + 1 < argc)
      options.count = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--driver") && i + 1 < argc)
      driver = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--count N] [--driver sqlite|postgresql|all]\n", argv[0]);
      std::exit(2);
    }
  }
  if (driver == "all" || driver == "sqlite") options.drivers.push_back(testdb::Driver::SQLite);
  if (driver == "all" || driver == "postgresql") {
    // An unset or empty variable drops PostgreSQL even when it was asked for by name, so --driver
    // postgresql can leave no drivers at all.
    if (testenv::Get("TRALVIK_TEST_PG_CONNECT").empty())
      std::printf("PostgreSQL: left out (TRALVIK_TEST_PG_CONNECT is not set; see scripts/test-servers.sh)\n");
    else
      options.drivers.push_back(testdb::Driver::PostgreSQL);
  }
  return options;
}

void PrintRates(const std::string& what, double layerRate, const std::string& baseline, double baselineRate) {
  std::printf("%-44s %9.0f/s   %-34s %9.0f/s   ratio %.2f\n", what.c_str(), layerRate, baseline.c_str(), baselineRate,
              layerRate / baselineRate);
  std::fflush(stdout);
}

}  // namespace bench
