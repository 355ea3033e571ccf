// Tralvik: the control window and its service thread.
//   tralvik [--profile FILE] [--dsn NAME]
#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "app/CServerApp.h"
#include "service/StartupSettings.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // Qt has taken its own options (-platform, -display, ...) out of argv.
  const std::vector<std::string> args(argv + 1, argv + argc);
  startup::Choice choice;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string error;
    if (!startup::ParseChoiceOption(args, i, choice, error))
      error = (args[i] == "--help" || args[i] == "-h") ? "" : "unknown option '" + args[i] + "'";
    if (!error.empty() || args[i] == "--help" || args[i] == "-h") {
      if (!error.empty()) std::fprintf(stderr, "tralvik: %s\n", error.c_str());
      std::fputs("Usage: tralvik [--profile FILE] [--dsn NAME]\n"
                 "  --profile FILE  the mail profile (default: TRALVIK_PROFILE, else ~/.config/tralvik/profile.ini)\n"
                 "  --dsn NAME      the ODBC data source (default Ostrenda)\n",
                 error.empty() ? stdout : stderr);
      return error.empty() ? 0 : 2;
    }
  }
  startup::Apply(choice);
  CServerApp theApp(application);
  theApp.InitInstance();
  return 0;
}
