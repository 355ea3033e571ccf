#include "service/support/SmtpReceived.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/mail/ReceivedMessage.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;

namespace svctest {

namespace {

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

bool ReceivedMail::HasHeader(const std::string& name) const {
  const std::string want = Lower(name) + ":";
  std::istringstream in(header);
  for (std::string line; std::getline(in, line);)
    if (Lower(line).rfind(want, 0) == 0) return true;
  return false;
}

std::vector<ReceivedMail> ReceivedFor(const std::string& token) {
  return ReceivedFor(token, testenv::Get("TRALVIK_TEST_SMTP_RECEIVED"));
}

std::vector<ReceivedMail> ReceivedFor(const std::string& token, const fs::path& dir) {
  std::vector<ReceivedMail> mails;
  if (dir.empty() || !fs::exists(dir)) return mails;
  std::vector<fs::path> envelopes;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().extension() == ".env") envelopes.push_back(entry.path());
  std::sort(envelopes.begin(), envelopes.end());
  for (const fs::path& env : envelopes) {
    fs::path eml = env;
    eml.replace_extension(".eml");
    if (!fs::exists(eml)) continue;  // still being written
    ReceivedMail mail;
    bool ours = false;
    std::istringstream lines(Slurp(env));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("from: ", 0) == 0) mail.envelopeFrom = line.substr(6);
      if (line.rfind("rcpt: ", 0) == 0) {
        mail.envelopeRecipients.push_back(line.substr(6));
        ours = ours || line.find(token) != std::string::npos;
      }
    }
    if (!ours) continue;
    mail.bytes = Slurp(eml);
    const auto split = mail.bytes.find("\r\n\r\n");
    mail.header = mail.bytes.substr(0, split == std::string::npos ? mail.bytes.size() : split + 2);
    mail.rawBody = split == std::string::npos ? std::string() : mail.bytes.substr(split + 4);
    mailsys::ReceivedMessage parsed(mail.bytes, 0);
    mail.subject = parsed.subject();
    mail.noteText = parsed.noteText();
    for (const auto& r : parsed.recipients()) (r.type == 2 ? mail.cc : mail.to).push_back(r.address);
    mails.push_back(std::move(mail));
  }
  return mails;
}

std::string UniqueToken() {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return "t" + std::to_string(::getpid()) + "x" + std::to_string(now % 1000000) + "n" + std::to_string(counter++);
}

}  // namespace svctest
