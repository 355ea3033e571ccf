#include "platform/mail/Text.h"

#include <glib.h>
#include <gmime/gmime.h>
#include <iconv.h>
#include <libxml/HTMLparser.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <memory>

#include "platform/mail/Gmime.h"

namespace mailsys {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The name iconv knows a charset label by, lower case: GMime maps the many aliases of a charset
// ("utf8", "latin2", "cp1250") to one name, so that every label of a charset is read alike.
std::string CanonicalName(std::string_view label) {
  std::string name(label);
  const char* iconvName = g_mime_charset_iconv_name(name.c_str());
  std::string lower = iconvName ? iconvName : name;
  for (char& c : lower) c = g_ascii_tolower(c);
  return lower;
}

bool IsUtf8Name(const std::string& canonical) { return canonical == "utf-8" || canonical == "utf8"; }

bool IsAsciiName(const std::string& canonical) {
  return canonical == "us-ascii" || canonical == "ascii" || canonical == "ansi_x3.4-1968" || canonical == "iso646-us";
}

// Owns one iconv conversion descriptor.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (valid()) iconv_close(m_cd);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

// Converts with iconv, replacing each byte that does not convert; false when the charset is unknown.
bool Convert(std::string_view bytes, const std::string& charset, std::string& out) {
  // glibc's iconv directly: GMime's cached opener hands out a converter even for a charset that
  // iconv does not know, which then turns every byte into U+FFFD.
  IconvHandle cd("UTF-8", g_mime_charset_iconv_name(charset.c_str()));
  if (!cd.valid()) return false;
  out.clear();
  out.reserve(bytes.size() + bytes.size() / 2);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (rc == static_cast<size_t>(-1)) {
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL (a cut sequence at the end): skip one byte and go on.
      out += kReplacement;
      ++in;
      --inLeft;
      iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* outPtr = buffer;
  size_t outLeft = sizeof buffer;
  iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
  out.append(buffer, static_cast<size_t>(outPtr - buffer));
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
  const std::string canonical = charset.empty() ? std::string() : CanonicalName(charset);
  // Mail labelled ASCII that carries 8-bit bytes is mislabelled, most often Polish mail: it is
  // read as undeclared text is.
  if (charset.empty() || IsAsciiName(canonical)) {
    if (valid) return MakeValid(bytes);
    std::string out;
    Convert(bytes, "ISO-8859-2", out);
    return MakeValid(out);
  }
  if (IsUtf8Name(canonical)) return MakeValid(bytes);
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

// Builds the text as the parser reports the document, in one pass: every step looks at a bounded
// part of the text's end, so that time and memory stay linear in the input.
class HtmlWriter {
 public:
  void StartElement(const char* name) {
    if (m_skipDepth > 0 || IsAnyOf(name, {"script", "style", "head", "title"})) {
      ++m_skipDepth;
      return;
    }
    if (IsAnyOf(name, {"br"})) {
      m_out += '\n';
      m_pendingSpace = false;
      return;
    }
    BlockBreak(name);
    if (IsAnyOf(name, {"li"})) m_out += "- ";
    if (IsAnyOf(name, {"td", "th"}) && !m_out.empty() && m_out.back() != '\n') m_pendingSpace = true;
    if (IsAnyOf(name, {"pre"})) ++m_preDepth;
  }

  void EndElement(const char* name) {
    if (m_skipDepth > 0) {
      --m_skipDepth;
      return;
    }
    if (IsAnyOf(name, {"pre"}) && m_preDepth > 0) --m_preDepth;
    BlockBreak(name);
  }

  void Characters(const char* text, int length) {
    if (m_skipDepth > 0) return;
    for (int i = 0; i < length; ++i) {
      char c = text[i];
      if (m_preDepth > 0) {
        m_out += c;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        m_pendingSpace = true;
        continue;
      }
      if (m_pendingSpace && !m_out.empty() && m_out.back() != '\n') m_out += ' ';
      m_pendingSpace = false;
      m_out += c;
    }
  }

  std::string& text() { return m_out; }

 private:
  static bool IsAnyOf(const char* name, std::initializer_list<const char*> names) {
    for (const char* candidate : names)
      if (g_ascii_strcasecmp(name, candidate) == 0) return true;
    return false;
  }

  void BlockBreak(const char* name) {
    if (IsAnyOf(name, {"p", "h1", "h2", "h3", "h4", "h5", "h6", "blockquote", "pre", "table", "ul", "ol", "hr"}))
      Break(2);
    else if (IsAnyOf(name, {"div", "li", "tr", "dt", "dd", "section", "article", "header", "footer"}))
      Break(1);
  }

  // Ends the line so that `lines` line ends close the text, counting those already there. Only
  // up to `lines` of them are looked at, never the whole run.
  void Break(int lines) {
    m_pendingSpace = false;
    while (!m_out.empty() && m_out.back() == ' ') m_out.pop_back();
    if (m_out.empty()) return;
    int have = 0;
    for (auto it = m_out.rbegin(); it != m_out.rend() && *it == '\n' && have < lines; ++it) ++have;
    while (have++ < lines) m_out += '\n';
  }

  std::string m_out;
  bool m_pendingSpace = false;
  long m_skipDepth = 0;  // inside script, style, head or title
  long m_preDepth = 0;
};

HtmlWriter& WriterOf(void* context) {
  auto* parser = static_cast<htmlParserCtxtPtr>(context);
  return *static_cast<HtmlWriter*>(parser->_private);
}

// The parser's events go straight to the writer: no document tree is built, so nesting depth
// costs neither stack nor a second walk.
htmlSAXHandler WriterEvents() {
  htmlSAXHandler events{};
  events.startElement = [](void* ctx, const xmlChar* name, const xmlChar**) {
    WriterOf(ctx).StartElement(reinterpret_cast<const char*>(name));
  };
  events.endElement = [](void* ctx, const xmlChar* name) { WriterOf(ctx).EndElement(reinterpret_cast<const char*>(name)); };
  events.characters = [](void* ctx, const xmlChar* text, int length) {
    WriterOf(ctx).Characters(reinterpret_cast<const char*>(text), length);
  };
  events.ignorableWhitespace = events.characters;
  events.cdataBlock = events.characters;
  return events;
}

struct HtmlParserFree {
  void operator()(htmlParserCtxtPtr parser) const { htmlFreeParserCtxt(parser); }
};

}  // namespace

std::string HtmlToText(std::string_view html) {
  EnsureLibraries();
  if (html.empty()) return "";
  HtmlWriter w;
  htmlSAXHandler events = WriterEvents();
  std::unique_ptr<htmlParserCtxt, HtmlParserFree> parser(
      htmlCreatePushParserCtxt(&events, nullptr, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8));
  if (!parser) return "";
  parser->_private = &w;
  htmlCtxtUseOptions(parser.get(), HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  constexpr size_t kChunk = 1 << 16;
  for (size_t pos = 0; pos < html.size(); pos += kChunk) {
    const size_t size = std::min(kChunk, html.size() - pos);
    htmlParseChunk(parser.get(), html.data() + pos, static_cast<int>(size), 0);
  }
  htmlParseChunk(parser.get(), nullptr, 0, 1);
  std::string text = MakeValid(w.text());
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
  out.reserve(text.size());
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
