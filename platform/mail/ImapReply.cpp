#include "platform/mail/ImapReply.h"

#include <cctype>
#include <cstring>
#include <ctime>
#include <strings.h>

#include "platform/mail/MailError.h"

namespace mailsys {
namespace {

[[noreturn]] void Bad(const std::string& why) { throw MailError(ErrorKind::Protocol, "IMAP: " + why); }

// The N of a line ending in "{N}" or "{N+}", if it does.
std::optional<std::size_t> LiteralSize(std::string_view line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  size_t open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  if (digits.empty() || digits.size() > 18) return std::nullopt;
  std::size_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  return n;
}

std::string_view Word(std::string_view text, size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  size_t start = pos;
  while (pos < text.size() && text[pos] != ' ') ++pos;
  return text.substr(start, pos - start);
}

// Position just after `key` as a whole word inside the FETCH item list, outside literals' text.
std::optional<size_t> After(std::string_view text, std::string_view key) {
  size_t pos = 0;
  while ((pos = text.find(key, pos)) != std::string_view::npos) {
    bool startOk = pos == 0 || text[pos - 1] == ' ' || text[pos - 1] == '(';
    size_t end = pos + key.size();
    if (startOk && end < text.size() && text[end] == ' ') return end + 1;
    pos = end;
  }
  return std::nullopt;
}

}  // namespace

ImapReplyParser::ImapReplyParser(std::size_t maxLine, std::size_t maxLiteral)
    : m_maxLine(maxLine), m_maxLiteral(maxLiteral) {}

void ImapReplyParser::Feed(std::string_view bytes) {
  if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
    m_buffer.erase(0, m_pos);
    m_pos = 0;
  }
  m_buffer.append(bytes);
}

std::optional<ImapResponse> ImapReplyParser::Next() {
  for (;;) {
    if (m_inLiteral) {
      size_t take = std::min(m_literalLeft, m_buffer.size() - m_pos);
      m_partial.literals.back().append(m_buffer, m_pos, take);
      m_pos += take;
      m_literalLeft -= take;
      if (m_literalLeft > 0) return std::nullopt;
      m_inLiteral = false;
    }
    size_t end = m_buffer.find("\r\n", m_pos);
    if (end == std::string::npos) {
      if (m_buffer.size() - m_pos > m_maxLine) Bad("response line too long");
      return std::nullopt;
    }
    std::string_view line(m_buffer.data() + m_pos, end - m_pos);
    if (line.size() > m_maxLine) Bad("response line too long");
    m_pos = end + 2;
    m_partial.text.append(line);
    if (auto size = LiteralSize(line)) {
      if (*size > m_maxLiteral) Bad("literal too large");
      m_partial.literals.emplace_back();
      m_partial.literals.back().reserve(std::min<std::size_t>(*size, 1 << 20));
      m_literalLeft = *size;
      m_inLiteral = true;
      continue;
    }
    ImapResponse done = std::move(m_partial);
    m_partial = ImapResponse();
    size_t pos = 0;
    done.tag = std::string(Word(done.text, pos));
    std::string_view status = Word(done.text, pos);
    done.status.assign(status);
    for (char& c : done.status) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (done.tag.empty()) Bad("empty response line");
    return done;
  }
}

std::vector<unsigned long> ParseSearch(const ImapResponse& response) {
  std::vector<unsigned long> numbers;
  size_t pos = 0;
  Word(response.text, pos);  // "*"
  Word(response.text, pos);  // "SEARCH"
  for (;;) {
    std::string_view word = Word(response.text, pos);
    if (word.empty() || word.front() == '(') break;  // end, or a (MODSEQ n) extension
    unsigned long n = 0;
    for (char c : word) {
      if (c < '0' || c > '9' || n > 0xFFFFFFFFul) Bad("bad SEARCH number");
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    numbers.push_back(n);
  }
  return numbers;
}

std::optional<unsigned long> FetchNumber(const ImapResponse& response, std::string_view key) {
  auto pos = After(response.text, key);
  if (!pos) return std::nullopt;
  unsigned long n = 0;
  size_t i = *pos, start = *pos;
  while (i < response.text.size() && std::isdigit(static_cast<unsigned char>(response.text[i]))) {
    if (n > 0xFFFFFFFFul) return std::nullopt;
    n = n * 10 + static_cast<unsigned long>(response.text[i++] - '0');
  }
  if (i == start) return std::nullopt;
  return n;
}

std::optional<std::string> FetchQuoted(const ImapResponse& response, std::string_view key) {
  auto pos = After(response.text, key);
  if (!pos || *pos >= response.text.size() || response.text[*pos] != '"') return std::nullopt;
  size_t close = response.text.find('"', *pos + 1);
  if (close == std::string::npos) return std::nullopt;
  return response.text.substr(*pos + 1, close - *pos - 1);
}

std::optional<long long> ParseInternalDate(std::string_view text) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // " 5-Dec-2026 09:03:04 +0100" (day may be space-padded)
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, zone = 0;
  char month[4] = {}, sign = 0;
  std::string copy(text);
  if (std::sscanf(copy.c_str(), "%d-%3s-%d %d:%d:%d %c%4d", &day, month, &year, &hour, &minute, &second, &sign,
                  &zone) != 8)
    return std::nullopt;
  int mon = -1;
  for (int i = 0; i < 12; ++i)
    if (strcasecmp(month, months[i]) == 0) mon = i;
  if (mon < 0 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || (sign != '+' && sign != '-'))
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  long long utc = timegm(&tm);
  long long offset = (zone / 100) * 3600LL + (zone % 100) * 60LL;
  return sign == '+' ? utc - offset : utc + offset;
}

std::string QuoteImap(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace mailsys
