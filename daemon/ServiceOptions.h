// The command line of tralvik-service.
#pragma once

#include <string>
#include <vector>

struct ServiceOptions {
  int interval = 20;   // minutes between cycles, 0 to 1000 (the window's default and range)
  int retries = 1;     // 1 to 20; kept in the record as the window keeps it, unused by the cycle
  bool once = false;   // one cycle, then exit
  bool help = false;
};

struct ParsedOptions {
  ServiceOptions options;
  std::string error;  // empty when the command line was valid
};

// Parses the arguments after the program name. Accepts "--interval N", "--interval=N",
// "--retries N", "--retries=N", "--once", "--help" and "-h"; anything else is an error that
// names the offending argument.
ParsedOptions ParseServiceOptions(const std::vector<std::string>& args);

// The usage text printed by --help and after an error.
std::string ServiceUsage(const std::string& program);
