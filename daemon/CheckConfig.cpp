/*
 * Runs the --check pass: it prints the settings the service will use, then checks the profile, the
 * temporary directory, the data source and the mail system, each under its own heading. Every
 * check writes into one CheckReport, and no problem stops the run, so a later section still
 * reports after an earlier one fails. The mail section relies on the profile loaded earlier and
 * reports a problem instead of signing on when loading failed. Secret values are shown as a fixed
 * mask, both in the profile listing and in the data source definition.
 */
#include "daemon/CheckConfig.h"

#include <odbcinst.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

#include "platform/mail/Profile.h"
#include "platform/odbc/CDatabase.h"
#include "service/IncomingError.h"
#include "service/StartupSettings.h"
#include "service/TempDirectory.h"

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") + 1 - first);
}

// A key that names a secret rather than where one lies: its value is never shown.
bool IsSecretKey(const std::string& key) {
  const std::string k = Lower(key);
  // pwd must match exactly; any other key containing pass, e.g. Password or smtp_pass, is masked,
  // except password_file, which only names a path and is shown as written.
  return k == "pwd" || (k.find("pass") != std::string::npos && k != "password_file");
}

// The profile's keys as written (a misspelt or secret key too, masked), so that the administrator
// sees what the service reads.
void ShowProfileKeys(const std::filesystem::path& file, CheckReport& report) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string text = Trim(line);
    // Blank lines and lines starting with # or ; are comments and are skipped.
    if (text.empty() || text[0] == '#' || text[0] == ';') continue;
    const auto eq = text.find('=');
    if (eq == std::string::npos) continue;  // the profile's own check names the line
    const std::string key = Trim(text.substr(0, eq));
    report.Setting(key, IsSecretKey(key) ? "********" : Trim(text.substr(eq + 1)));
  }
}

// The keys of the data source's definition in odbc.ini (the user's, else the system's), the
// password masked; empty when no such data source is defined.
std::vector<std::pair<std::string, std::string>> DataSourceDefinition(const std::string& name) {
  std::vector<char> keys(4096);
  // With a null key the call fills the buffer with every key name of the section, each ending in a
  // NUL and the list ending in an empty name; the loop below stops at that empty name or at the
  // buffer's end.
  const int n = SQLGetPrivateProfileString(name.c_str(), nullptr, "", keys.data(), static_cast<int>(keys.size()),
                                           "odbc.ini");
  std::vector<std::pair<std::string, std::string>> definition;
  for (const char* key = keys.data(); n > 0 && *key != '\0' && key < keys.data() + keys.size();
       key += std::char_traits<char>::length(key) + 1) {
    char value[1024] = {};
    SQLGetPrivateProfileString(name.c_str(), key, "", value, sizeof value, "odbc.ini");
    definition.emplace_back(key, IsSecretKey(key) ? "********" : std::string(value));
  }
  return definition;
}

void CheckTemporaryDirectory(const std::string& directory, CheckReport& report) {
  // Creating files in a directory needs both write and search permission; a directory that does
  // not exist also fails access.
  if (::access(directory.c_str(), W_OK | X_OK) == 0)
    report.Ok("the temporary directory " + directory + " is writable: received note files go there");
  else
    report.Problem("the temporary directory " + directory +
                   " does not exist or cannot be written: received note texts would be lost (set TEMP)");
}

}  // namespace

int RunCheck(const ServiceOptions& options, std::ostream& out) {
  CheckReport report(out);

  report.Section("Settings");
  const std::filesystem::path profileFile = mailsys::DefaultProfilePath();
  report.Setting("profile", profileFile.string());
  ShowProfileKeys(profileFile, report);
  const std::string dsn = startup::DataSourceName();
  report.Setting("data source", dsn + " (" + startup::ConnectString() + ")");
  // Each key of the definition is indented under the data source line; none are listed when the
  // name is not defined.
  for (const auto& [key, value] : DataSourceDefinition(dsn)) report.Setting("  " + key, value);
  const std::string temporary = service::TempDirectory();
  report.Setting("temporary directory", temporary);
  report.Setting("interval", std::to_string(options.interval) + " minutes");
  report.Setting("retries", std::to_string(options.retries));

  report.Section("Profile");
  std::optional<mailsys::Profile> profile;
  try {
    profile = mailsys::LoadProfile(profileFile);
    report.Ok("the profile " + profileFile.string() + " is valid");
  } catch (const std::exception& e) {
    report.Problem(e.what());
  }
  CheckTemporaryDirectory(temporary, report);

  report.Section("Data source");
  CDatabase database;
  std::string why;
  try {
    // A refused open and a thrown error both end up in `why`; the store's tables are checked only
    // when the connection opened.
    if (!database.OpenEx(startup::ConnectString(), CDatabase::noOdbcDialog))
      why = "the driver manager refused the connection";
  } catch (const std::exception& e) {
    why = DescribeError(e);
  }
  if (why.empty()) {
    report.Ok("opened " + startup::ConnectString() + " without a prompt");
    CheckStore(database, report);
  } else {
    report.Problem("cannot open the data source (" + startup::ConnectString() + "): " + why);
  }

  report.Section("Mail system");
  if (profile)
    CheckMail(*profile, report);
  else
    report.Problem("not signed on: the profile must be fixed first");

  return report.Finish();
}
