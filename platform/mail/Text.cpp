#include "platform/mail/Text.h"

#include <glib.h>
#include <gmime/gmime.h>
#include <iconv.h>
#include <libxml/HTMLparser.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <climits>
#include <memory>

#include "platform/mail/Gmime.h"

namespace mailsys {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool IsUtf8Name(std::string_view charset) {
  return g_ascii_strncasecmp(charset.data(), "utf-8", charset.size()) == 0 && charset.size() == 5;
}

bool IsAsciiName(std::string_view charset) {
  std::string lower(charset);
  for (char& c : lower) c = g_ascii_tolower(c);
  return lower == "us-ascii" || lower == "ascii" || lower == "utf8";
}

// Converts with iconv, replacing each byte that does not convert; false when the charset is unknown.
bool Convert(std::string_view bytes, const std::string& charset, std::string& out) {
  // glibc's iconv directly: GMime's cached opener hands out a converter even for a charset that
  // iconv does not know, which then turns every byte into U+FFFD.
  iconv_t cd = iconv_open("UTF-8", g_mime_charset_iconv_name(charset.c_str()));
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.clear();
  out.reserve(bytes.size() + bytes.size() / 2);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a cut sequence at the end): skip one byte and go on.
      out += kReplacement;
      ++in;
      --inLeft;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
  iconv_close(cd);
  return true;
}

// NUL bytes carry nothing in mail text and would cut it short for C string users: dropped.
std::string WithoutNul(std::string_view bytes) {
  std::string out(bytes);
  out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
  return out;
}

std::string MakeValid(std::string_view input) {
  std::string bytes = WithoutNul(input);
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return bytes;
  GCharPtr valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid.get();
}

}  // namespace

std::string ToLf(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string ToUtf8(std::string_view input, std::string_view charset) {
  EnsureLibraries();
  std::string clean = WithoutNul(input);
  std::string_view bytes = clean;
  bool valid = g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
  if (charset.empty() || IsAsciiName(charset)) {
    if (valid) return MakeValid(bytes);
    std::string out;
    Convert(bytes, "ISO-8859-2", out);
    return MakeValid(out);
  }
  if (IsUtf8Name(charset)) return MakeValid(bytes);
  std::string out;
  if (Convert(bytes, std::string(charset), out)) return MakeValid(out);
  return ToUtf8(bytes, "");
}

std::string RewriteBase64Words(std::string_view raw) {
  // Looks for =?charset?B?payload?= (the charset may carry an RFC 2231 language, "*pl"); any
  // other text, Q words included, is copied as it is.
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(raw.size() + raw.size() / 2);
  size_t pos = 0;
  while (pos < raw.size()) {
    size_t start = raw.find("=?", pos);
    if (start == std::string_view::npos) break;
    out.append(raw, pos, start - pos);
    size_t q1 = start + 2;
    while (q1 < raw.size() && raw[q1] != '?' && !g_ascii_isspace(raw[q1])) ++q1;
    bool base64 = q1 > start + 2 && q1 + 2 < raw.size() && raw[q1] == '?' &&
                  (raw[q1 + 1] == 'B' || raw[q1 + 1] == 'b') && raw[q1 + 2] == '?';
    size_t end = q1 + 3;
    if (base64) {
      while (end < raw.size() && (g_ascii_isalnum(raw[end]) || raw[end] == '+' || raw[end] == '/' || raw[end] == '='))
        ++end;
      base64 = end + 1 < raw.size() && raw[end] == '?' && raw[end + 1] == '=';
    }
    if (!base64) {
      out += "=?";
      pos = start + 2;
      continue;
    }
    std::string payload(raw.substr(q1 + 3, end - (q1 + 3)));
    gsize length = 0;
    GCharPtr decoded(reinterpret_cast<char*>(g_base64_decode(payload.c_str(), &length)));
    out += "=?";
    out.append(raw, start + 2, q1 - (start + 2));
    out += "?Q?";
    for (gsize i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(decoded.get()[i]);
      if (g_ascii_isalnum(c)) {
        out += static_cast<char>(c);
      } else {
        out += '=';
        out += hex[c >> 4];
        out += hex[c & 15];
      }
    }
    out += "?=";
    pos = end + 2;
  }
  if (pos < raw.size()) out.append(raw, pos, std::string_view::npos);
  return out;
}

std::string DecodeHeaderText(std::string_view raw) {
  EnsureLibraries();
  std::string unfolded;
  unfolded.reserve(raw.size());
  for (char c : raw)
    if (c != '\r' && c != '\n') unfolded += c;
  // A NUL would end the text for GMime; it carries nothing in a header.
  unfolded.erase(std::remove(unfolded.begin(), unfolded.end(), '\0'), unfolded.end());
  std::string rewritten = unfolded.find("=?") == std::string::npos ? unfolded : RewriteBase64Words(unfolded);
  GCharPtr decoded(g_mime_utils_header_decode_text(ParserOptions(), rewritten.c_str()));
  std::string text = decoded ? MakeValid(decoded.get()) : MakeValid(rewritten);
  // Header text is one line: tabs and stray controls become spaces, and the ends are trimmed.
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

namespace {

struct HtmlWriter {
  std::string out;
  bool pendingSpace = false;

  void Break(int lines) {
    pendingSpace = false;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.empty()) return;
    int have = 0;
    for (auto it = out.rbegin(); it != out.rend() && *it == '\n'; ++it) ++have;
    while (have++ < lines) out += '\n';
  }
  void Text(const char* text, bool pre) {
    for (const char* p = text; *p; ++p) {
      char c = *p;
      if (pre) {
        out += c;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        pendingSpace = true;
        continue;
      }
      if (pendingSpace && !out.empty() && out.back() != '\n') out += ' ';
      pendingSpace = false;
      out += c;
    }
  }
};

bool Is(const xmlNode* node, const char* name) { return xmlStrcasecmp(node->name, BAD_CAST name) == 0; }

void Walk(const xmlNode* node, HtmlWriter& w, bool pre, int depth) {
  if (depth > 200) return;
  for (; node; node = node->next) {
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content) w.Text(reinterpret_cast<const char*>(node->content), pre);
      continue;
    }
    if (node->type != XML_ELEMENT_NODE) continue;
    if (Is(node, "script") || Is(node, "style") || Is(node, "head") || Is(node, "title")) continue;
    if (Is(node, "br")) {
      w.out += '\n';
      w.pendingSpace = false;
      continue;
    }
    bool paragraph = Is(node, "p") || Is(node, "h1") || Is(node, "h2") || Is(node, "h3") || Is(node, "h4") ||
                     Is(node, "h5") || Is(node, "h6") || Is(node, "blockquote") || Is(node, "pre") ||
                     Is(node, "table") || Is(node, "ul") || Is(node, "ol") || Is(node, "hr");
    bool line = Is(node, "div") || Is(node, "li") || Is(node, "tr") || Is(node, "dt") || Is(node, "dd") ||
                Is(node, "section") || Is(node, "article") || Is(node, "header") || Is(node, "footer");
    if (paragraph) w.Break(2);
    else if (line) w.Break(1);
    if (Is(node, "li")) w.out += "- ";
    if ((Is(node, "td") || Is(node, "th")) && !w.out.empty() && w.out.back() != '\n') w.pendingSpace = true;
    Walk(node->children, w, pre || Is(node, "pre"), depth + 1);
    if (paragraph) w.Break(2);
    else if (line) w.Break(1);
  }
}

}  // namespace

std::string HtmlToText(std::string_view html) {
  EnsureLibraries();
  if (html.empty()) return "";
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      htmlReadMemory(html.data(), static_cast<int>(std::min<size_t>(html.size(), INT32_MAX)), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
      xmlFreeDoc);
  if (!doc) return "";
  HtmlWriter w;
  Walk(xmlDocGetRootElement(doc.get()), w, false, 0);
  std::string text = MakeValid(w.out);
  // &nbsp; is layout, not content: in plain text it is an ordinary space.
  std::string spaced;
  spaced.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      spaced += ' ';
      ++i;
    } else {
      spaced += text[i];
    }
  }
  text = std::move(spaced);
  // Trailing spaces of lines and blank lines at the ends carry nothing.
  std::string out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    out.append(line);
    if (end == std::string::npos) break;
    out += '\n';
    start = end + 1;
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  size_t first = out.find_first_not_of('\n');
  return first == std::string::npos ? "" : out.substr(first);
}

}  // namespace mailsys
