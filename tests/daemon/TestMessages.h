// Mail for tests: plain RFC 5322 messages, optionally with one attachment, delivered into a
// Maildir the way a delivery agent does (written in tmp/, renamed into new/).
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testmail {

struct Message {
  std::string from = "Nadawca <sender@example.com>";
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::string subject = "Test";
  std::string date = "Tue, 15 Dec 2026 10:30:00 +0000";
  std::string body = "Hello\n";
  std::string attachmentName;   // empty: no attachment
  std::string attachmentBytes;  // sent base64-encoded
};

inline std::string Base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0, line = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    if (++line == 19) out += "\r\n", line = 0;
  }
  if (i + 1 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16;
    out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
  }
  return out + "\r\n";
}

inline std::string Join(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& item : list) out += (out.empty() ? "" : ", ") + item;
  return out;
}

// The message's bytes with CRLF line ends. Headers with 8-bit text are sent raw as UTF-8, as
// many mailers do; the body is 8-bit text/plain.
inline std::string Render(const Message& m) {
  std::string h = "From: " + m.from + "\r\n";
  if (!m.to.empty()) h += "To: " + Join(m.to) + "\r\n";
  if (!m.cc.empty()) h += "Cc: " + Join(m.cc) + "\r\n";
  h += "Subject: " + m.subject + "\r\nDate: " + m.date + "\r\nMIME-Version: 1.0\r\n";
  std::string body;
  for (char c : m.body) body += c == '\n' ? std::string("\r\n") : std::string(1, c);
  if (m.attachmentName.empty())
    return h + "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body;
  const std::string b = "=-=tralvik-test-boundary=-=";
  return h + "Content-Type: multipart/mixed; boundary=\"" + b + "\"\r\n\r\n--" + b +
         "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n" + body + "\r\n--" +
         b + "\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" +
         m.attachmentName + "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64(m.attachmentBytes) + "--" + b +
         "--\r\n";
}

// Creates the three folders of a Maildir.
inline void MakeMaildir(const std::filesystem::path& dir) {
  for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(dir / sub);
}

// Delivers into dir/new under a unique name; returns that name.
inline std::string Deliver(const std::filesystem::path& dir, const Message& m) {
  static std::atomic<int> counter{0};
  char name[64];
  std::snprintf(name, sizeof name, "1765800000.P%dQ%06d.test", static_cast<int>(::getpid()), counter++);
  {
    std::ofstream out(dir / "tmp" / name, std::ios::binary);
    out << Render(m);
  }
  std::filesystem::rename(dir / "tmp" / name, dir / "new" / name);
  return name;
}

// Messages still unread in a Maildir: every file in new/, and those in cur/ without the S flag.
inline int UnreadInMaildir(const std::filesystem::path& dir) {
  int unread = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir / "new")) unread += e.is_regular_file();
  for (const auto& e : std::filesystem::directory_iterator(dir / "cur")) {
    const std::string name = e.path().filename().string();
    const auto info = name.find(":2,");
    if (info == std::string::npos || name.find('S', info) == std::string::npos) ++unread;
  }
  return unread;
}

}  // namespace testmail
