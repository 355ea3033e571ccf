// The command line of tralvik-queue.
#pragma once

#include <string>
#include <vector>

#include "queue/QueueMessage.h"

struct QueueOptions {
  OutgoingMessage message;   // subject and recipients; the body is read later
  std::string bodyFile;      // empty or "-": standard input
  std::string noteDirectory; // empty: TEMP, else TMPDIR, else /tmp
  std::string dataSource = "Ostrenda";
  bool help = false;
  bool version = false;
};

struct ParsedQueueOptions {
  QueueOptions options;
  std::string error;  // empty when the command line was valid
};

// Parses the arguments after the program name: --to, --cc, --bcc ADDRESS (each repeatable),
// --subject TEXT, --body-file FILE, --note-dir DIR, --dsn NAME (each also as "--name=value"),
// --help, -h, --version. Without --help or --version at least one --to is needed.
ParsedQueueOptions ParseQueueOptions(const std::vector<std::string>& args);

std::string QueueUsage();
std::string QueueVersion();
