// The command line of tralvik-service.
#pragma once

#include <string>
#include <vector>

#include "service/StartupSettings.h"

struct ServiceOptions {
  int interval = 20;   // minutes between cycles, 0 to 1000 (the window's default and range)
  int retries = 1;     // 1 to 20: further attempts of a message refused for now
  bool once = false;   // one cycle, then exit
  bool check = false;  // check the settings, the data source and the mail system, then exit
  bool version = false;
  bool help = false;
  startup::Choice choice;  // --profile FILE, --dsn NAME
};

struct ParsedOptions {
  ServiceOptions options;
  std::string error;  // empty when the command line was valid
};

// Parses the arguments after the program name. Accepts "--interval N", "--interval=N",
// "--retries N", "--retries=N", "--profile FILE", "--dsn NAME" (also with "="), "--once",
// "--check", "--version", "--help" and "-h"; anything else is an error that names the offending
// argument.
ParsedOptions ParseServiceOptions(const std::vector<std::string>& args);

// The line printed by --version.
std::string ServiceVersion(const std::string& program);

// The usage text printed by --help and after an error.
std::string ServiceUsage(const std::string& program);
