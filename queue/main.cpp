// tralvik-queue: queues one message for the gateway from a script or a cron job.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/SilentTones.h"
#include "platform/odbc/CDatabase.h"
#include "platform/tone/Tone.h"
#include "queue/QueueMessage.h"
#include "queue/QueueOptions.h"
#include "service/IncomingError.h"
#include "service/StartupSettings.h"
#include "service/TempDirectory.h"

namespace {

constexpr int kExitNotQueued = 1;
constexpr int kExitUsage = 2;

bool ReadBody(const std::string& file, std::string& body) {
  if (file.empty() || file == "-") {
    body.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  ParsedQueueOptions parsed = ParseQueueOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "tralvik-queue: %s\nTry 'tralvik-queue --help'.\n", parsed.error.c_str());
    return kExitUsage;
  }
  QueueOptions& options = parsed.options;
  if (options.help) {
    std::fputs(QueueUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(QueueVersion().c_str(), stdout);
    return 0;
  }
  if (!ReadBody(options.bodyFile, options.message.body)) {
    std::fprintf(stderr, "tralvik-queue: cannot read the message text from %s\n",
                 options.bodyFile.empty() ? "standard input" : options.bodyFile.c_str());
    return kExitNotQueued;
  }
  // The path goes into the store for the service to read, so it must not depend on where this ran.
  const std::string noteDirectory = options.noteDirectory.empty()
                                        ? service::TempDirectory()
                                        : std::filesystem::absolute(options.noteDirectory).string() + "/";

  // A refused write-back of the counters sounds a tone in the window; here it is only retried.
  SilentTones tones;
  SetToneDevice(&tones);
  int status = 0;
  try {
    startup::Choice choice;
    choice.dataSource = options.dataSource;
    startup::Apply(choice);
    CDatabase database;
    if (!database.OpenEx(startup::ConnectString(), CDatabase::noOdbcDialog))
      throw std::runtime_error("the driver manager refused the connection");
    const QueuedMessage queued = QueueMessage(database, options.message, noteDirectory);
    std::printf("%d\n", queued.headId);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tralvik-queue: not queued (%s): %s\n", startup::ConnectString().c_str(),
                 DescribeError(e).c_str());
    status = kExitNotQueued;
  }
  SetToneDevice(nullptr);
  return status;
}
