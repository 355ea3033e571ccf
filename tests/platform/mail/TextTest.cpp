#include "platform/mail/Text.h"

#include <gtest/gtest.h>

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

TEST(HtmlToText, DeepNestingIsBounded) {
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<div>";
  html += "deep";
  EXPECT_NO_FATAL_FAILURE(HtmlToText(html));
}

}  // namespace
