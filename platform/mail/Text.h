// Pure text conversions of the reading side: charsets to UTF-8, header words, HTML to text.
// Each takes bytes from outside and always returns valid UTF-8 without NUL bytes.
#pragma once

#include <string>
#include <string_view>

namespace mailsys {

// `bytes` in `charset` (may be empty: unknown) as UTF-8. Undeclared or unknown charsets are
// taken as UTF-8 when the bytes are valid UTF-8, else as ISO-8859-2; bytes that do not convert
// become U+FFFD.
std::string ToUtf8(std::string_view bytes, std::string_view charset);

// A raw (folded, possibly RFC 2047 encoded, possibly raw 8-bit) header value as UTF-8 text.
// Works around the GMime 3.2.13 fault that loses the rest of a header after an encoded word
// ending in base64 padding: base64 words are rewritten as the equivalent Q words first.
std::string DecodeHeaderText(std::string_view raw);
// Only the rewriting of base64 encoded words into Q words (exposed for tests).
std::string RewriteBase64Words(std::string_view raw);

// A plain-text rendering of an HTML document given as UTF-8.
std::string HtmlToText(std::string_view html);

// CRLF and lone CR become LF.
std::string ToLf(std::string_view text);

}  // namespace mailsys
