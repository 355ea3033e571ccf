// tralvik-service: the Tralvik service without a window, for servers (see daemon/README.md).
#include <cstdio>
#include <string>
#include <vector>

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
  LineWriter log = LineWriter::ForStandardError();
  return RunHeadlessService(parsed.options, log);
}
