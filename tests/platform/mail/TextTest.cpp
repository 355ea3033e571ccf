#include "platform/mail/Text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using mailsys::DecodeHeaderText;
using mailsys::HtmlToText;
using mailsys::ToUtf8;

TEST(DecodeHeaderText, Table) {
  struct Case {
    const char* raw;
    const char* text;
    const char* fault;
  } cases[] = {
      {"plain text", "plain text", "plain text must pass unchanged"},
      {"=?UTF-8?B?SGVsbG8=?= =?UTF-8?B?IHdvcmxk?=", "Hello world", "GMime 3.2.13 drops the word after padding"},
      {"=?UTF-8?B?SGVsbG8=?==?UTF-8?B?IHdvcmxk?=", "Hello world", "adjacent words without space"},
      {"=?UTF-8?B?xbw=?= =?UTF-8?B?w7PFgsSH?=", "żółć", "a UTF-8 run split across words"},
      {"=?UTF-8?B?xQ==?= =?UTF-8?B?vMOzxYLEhw==?=", "żółć", "a character split between two words"},
      {"=?ISO-8859-2?Q?Za=BF=F3=B3=E6?=", "Zażółć", "Q encoding in ISO-8859-2"},
      {"=?iso-8859-2?b?WmG/87Pm?=", "Zażółć", "lower-case b and charset"},
      {"=?UTF-8*pl?B?xbzDs8WCxIc=?=", "żółć", "RFC 2231 language suffix on the charset"},
      {"Re: =?UTF-8?Q?Cze=C5=9B=C4=87?= and more", "Re: Cześć and more", "encoded word amid text"},
      {"=?UTF-8?B?SGVs\r\n bG8=?=", "Hello", "a word broken by folding is still read"},
      {"a\r\n\tb", "a b", "folding and tab become one line"},
      {"\xbf\xf3\xb3\xe6", "żółć", "raw 8-bit ISO-8859-2 without any declaration"},
      {"=?no-such?Q?abc?=", "abc", "unknown charset still gives its ASCII"},
      {"=?UTF-8?B?!!!?= x", "x", "broken base64 gives nothing, and no crash"},
      {"   ", "", "blank"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeHeaderText(c.raw), c.text) << c.fault;
}

TEST(ToUtf8, Table) {
  struct Case {
    std::string bytes;
    const char* charset;
    std::string text;
    const char* fault;
  } cases[] = {
      {"\xb1\xe6", "iso-8859-2", "ąć", "declared ISO-8859-2"},
      {"\xb9\x9c", "windows-1250", "ąś", "declared windows-1250"},
      {"ąć", "", "ąć", "undeclared but valid UTF-8"},
      {"\xb1\xe6", "", "ąć", "undeclared and not UTF-8: ISO-8859-2"},
      {"\xb1\xe6", "us-ascii", "ąć", "declared ASCII but 8-bit"},
      {"a\xff" "b", "utf-8", "a\xEF\xBF\xBD" "b", "declared UTF-8 with a bad byte"},
      {"\xb1", "x-unknown", "ą", "unknown charset falls back"},
      {std::string("a\0b", 3), "", "ab", "NUL dropped"},
      {"\xe4\xbd", "utf-8", "\xEF\xBF\xBD\xEF\xBF\xBD", "cut sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.bytes, c.charset), c.text) << c.fault;
}

// Every label that names a charset decodes as that charset: "utf8" read invalid bytes as
// ISO-8859-2 once, so that one label of UTF-8 gave other text than another.
TEST(ToUtf8, EveryLabelOfACharsetDecodesAsThatCharset) {
  struct Family {
    const char* canonical;
    std::vector<const char*> labels;
  } families[] = {
      {"utf-8", {"UTF-8", "utf8", "UTF8", "Utf-8"}},
      {"iso-8859-2", {"ISO-8859-2", "iso8859-2", "latin2", "ISO_8859-2", "l2"}},
      {"windows-1250", {"cp1250", "WINDOWS-1250", "Windows-1250"}},
      {"us-ascii", {"ascii", "US-ASCII", "ANSI_X3.4-1968"}},
  };
  const std::string samples[] = {"a\xff" "b", "\xb1\xe6\x9c", "\xc4\x85\xc4", "plain"};
  for (const Family& f : families)
    for (const char* label : f.labels)
      for (const std::string& bytes : samples)
        EXPECT_EQ(ToUtf8(bytes, label), ToUtf8(bytes, f.canonical)) << label << " against " << f.canonical;
  EXPECT_EQ(ToUtf8("a\xff" "b", "utf8"), "a\xEF\xBF\xBD" "b");
}

TEST(HtmlToText, Table) {
  struct Case {
    const char* html;
    const char* text;
    const char* fault;
  } cases[] = {
      {"<p>a</p><p>b</p>", "a\n\nb", "paragraphs separated by a blank line"},
      {"a<br>b<br/>c", "a\nb\nc", "line breaks"},
      {"<div>a</div><div>b</div>", "a\nb", "blocks on their own lines"},
      {"  many   \n spaces\t here ", "many spaces here", "whitespace collapsed"},
      {"<pre>a  b\n c</pre>", "a  b\n c", "pre keeps its layout"},
      {"<script>x()</script><style>p{}</style>t", "t", "script and style are no text"},
      {"<html><head><title>T</title></head><body>b</body></html>", "b", "the title is no text"},
      {"&lt;&amp;&gt; &quot;&#261;&#x107;", "<&> \"ąć", "entities"},
      {"<ul><li>x</li><li>y</li></ul>", "- x\n- y", "list items"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc", "table cells and rows"},
      {"<p>unclosed <b>bold", "unclosed bold", "broken markup is recovered"},
      {"", "", "empty"},
      {"a&nbsp;b", "a b", "no-break space becomes a space"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlToText(c.html), c.text) << c.fault;
}

// Deep nesting is what hostile mail sends to exhaust a recursive converter; its text is kept.
TEST(HtmlToText, DeepNestingKeepsItsText) {
  for (int depth : {199, 250, 100000}) {
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<div>";
    html += "deep <b>text</b>";
    for (int i = 0; i < depth; ++i) html += "</div>";
    html += "<p>after</p>";
    EXPECT_EQ(HtmlToText(html), "deep text\n\nafter") << depth << " nested blocks";
  }
  std::string unclosed;
  for (int i = 0; i < 100000; ++i) unclosed += "<span><div>";
  EXPECT_EQ(HtmlToText(unclosed + "deep"), "deep");
}

// Time and memory linear in the input: 200,000 line breaks and 200,000 paragraphs (a converter
// that looks back over the text's end at each break takes minutes here) in well under a second
// on an idle machine; the bound checked leaves room for a loaded one and the sanitizers.
TEST(HtmlToText, ManyBreaksAndParagraphsInLinearTime) {
  std::string html;
  for (int i = 0; i < 200000; ++i) html += "<br>";
  for (int i = 0; i < 200000; ++i) html += "<p>";
  html += "end";
  const auto start = std::chrono::steady_clock::now();
  const std::string text = HtmlToText(html);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(text, "end");
  EXPECT_LT(elapsed, std::chrono::seconds(10));
}

}  // namespace
