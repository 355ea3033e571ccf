#include "queue/QueueOptions.h"

#include <string_view>

#include "service/StartupSettings.h"
#include "service/ValuedOption.h"
#include "store/TableCodes.h"

ParsedQueueOptions ParseQueueOptions(const std::vector<std::string>& args) {
  ParsedQueueOptions result;
  QueueOptions& o = result.options;
  static constexpr std::string_view kValued[] = {"--to", "--cc", "--bcc", "--subject", "--body-file", "--note-dir", "--dsn"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      continue;
    }
    if (arg == "--version") {
      o.version = true;
      continue;
    }
    std::string value;
    const std::string_view name = startup::TakeValuedOption(args, i, kValued, value, result.error);
    if (name.empty()) {
      result.error = arg.starts_with("-") ? "unknown option '" + std::string(arg) + "'"
                                          : "unexpected argument '" + std::string(arg) + "'";
      return result;
    }
    if (!result.error.empty()) return result;
    if (name == "--to") o.message.recipients.push_back({TYP_TO, value});
    else if (name == "--cc") o.message.recipients.push_back({TYP_CC, value});
    else if (name == "--bcc") o.message.recipients.push_back({TYP_BCC, value});
    else if (name == "--subject") o.message.subject = value;
    else if (name == "--body-file") o.bodyFile = value;
    else if (name == "--note-dir") o.noteDirectory = value;
    else if (name == "--dsn") {
      if (const std::string why = startup::CheckDataSourceName(value); !why.empty()) {
        result.error = "--dsn: " + why;
        return result;
      }
      o.dataSource = value;
    }
    if (name == "--to" || name == "--cc" || name == "--bcc") {
      if (value.empty() || value.find_first_of("\r\n") != std::string::npos) {
        result.error = std::string(name) + " needs an address";
        return result;
      }
    }
  }
  if (o.help || o.version) return result;
  bool primary = false;
  for (const auto& r : o.message.recipients) primary = primary || r.type == TYP_TO;
  if (!primary) result.error = "at least one --to is needed";
  return result;
}

std::string QueueUsage() {
  return "Usage: tralvik-queue --to ADDRESS [--to ADDRESS]... [--cc ADDRESS]... [--bcc ADDRESS]...\n"
         "                     [--subject TEXT] [--body-file FILE] [--note-dir DIR] [--dsn NAME]\n"
         "Queues one message for Tralvik to send: writes the text to a note file and the message to\n"
         "the tables of the data source, which the service sends at its next cycle.\n"
         "  --to, --cc, --bcc ADDRESS  a recipient (repeatable; at least one --to)\n"
         "  --subject TEXT             the subject (at most 255 bytes)\n"
         "  --body-file FILE           the message text, UTF-8 (default, or '-': standard input)\n"
         "  --note-dir DIR             where the note file goes; the service must be able to read\n"
         "                             it there (default: TEMP, else TMPDIR, else /tmp)\n"
         "  --dsn NAME                 the ODBC data source (default Ostrenda)\n"
         "  --version                  show the version\n"
         "  -h, --help                 show this text\n"
         "Prints the new message's ID. Exit status: 0 queued, 1 not queued, 2 bad command line.\n";
}

std::string QueueVersion() { return "tralvik-queue (Tralvik) " TRALVIK_VERSION "\n"; }
