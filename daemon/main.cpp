// tralvik-service: the Tralvik service without a window, for servers (see daemon/README.md).
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "daemon/CheckConfig.h"
#include "daemon/HeadlessService.h"
#include "daemon/ServiceOptions.h"

int main(int argc, char** argv) {
  const std::string program = "tralvik-service";
  const ParsedOptions parsed = ParseServiceOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), parsed.error.c_str(), program.c_str());
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::fputs(ServiceUsage(program).c_str(), stdout);
    return 0;
  }
  if (parsed.options.version) {
    std::fputs(ServiceVersion(program).c_str(), stdout);
    return 0;
  }
  startup::Apply(parsed.options.choice);
  if (parsed.options.check) return RunCheck(parsed.options, std::cout);
  LineWriter log = LineWriter::ForStandardError();
  return RunHeadlessService(parsed.options, log);
}
