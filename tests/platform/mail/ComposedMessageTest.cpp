#include "platform/mail/ComposedMessage.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <sstream>

#include "platform/mail/MailError.h"
#include "platform/mail/ReceivedMessage.h"

namespace {

using mailsys::BuildMessage;
using mailsys::ComposedMessage;
using mailsys::ErrorKind;
using mailsys::MailError;

// The names of the header fields of a rendered message.
std::vector<std::string> HeaderNames(const std::string& bytes) {
  std::vector<std::string> names;
  std::istringstream in(bytes);
  std::string line;
  while (std::getline(in, line) && line != "\r") {
    if (line.empty() || line[0] == ' ' || line[0] == '\t') continue;
    names.push_back(line.substr(0, line.find(':')));
  }
  return names;
}

TEST(BuildMessage, RendersHeadersBodyAndEnvelope) {
  ComposedMessage m;
  m.subject = "Zażółć gęślą jaźń – faktura";
  m.noteText = "Dzień dobry,\nw załączeniu…\n.\nKoniec\n";
  m.recipients = {{"jan@example.pl", "jan@example.pl", 1}, {"anna@example.pl", "Anna Kowalska", 2},
                  {"ukryty@example.pl", "", 3}};
  auto built = BuildMessage("tralvik@localhost", m);
  EXPECT_EQ(built.envelope.from, "tralvik@localhost");
  EXPECT_EQ(built.envelope.recipients,
            (std::vector<std::string>{"jan@example.pl", "anna@example.pl", "ukryty@example.pl"}));
  // Only CRLF line ends: libcurl sends the bytes as they are.
  for (size_t i = 0; i < built.bytes.size(); ++i) {
    if (built.bytes[i] == '\n') {
      ASSERT_TRUE(i > 0 && built.bytes[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  EXPECT_EQ(built.bytes.find("ukryty"), std::string::npos) << "a blind copy must not appear in the message";
  auto names = HeaderNames(built.bytes);
  for (const char* required : {"From", "To", "Cc", "Subject", "Date", "Message-Id", "MIME-Version", "Content-Type"})
    EXPECT_NE(std::find_if(names.begin(), names.end(),
                           [&](const std::string& n) { return strcasecmp(n.c_str(), required) == 0; }),
              names.end())
        << required;
  for (unsigned char c : built.bytes) ASSERT_LT(c, 0x80) << "headers and body are 7-bit encoded";

  mailsys::ReceivedMessage back(built.bytes, 0);
  EXPECT_EQ(back.subject(), m.subject);
  EXPECT_EQ(back.noteText(), m.noteText);
  EXPECT_EQ(back.originator(), "tralvik@localhost");
  ASSERT_EQ(back.recipients().size(), 2u);
  EXPECT_EQ(back.recipients()[0].address, "jan@example.pl");
  EXPECT_EQ(back.recipients()[1].type, 2);
}

TEST(BuildMessage, NoTextCanAddAHeader) {
  struct Case {
    std::string subject, displayName;
  } cases[] = {
      {"Hi\r\nBcc: evil@example.com", ""},
      {"Hi\nX-Injected: 1", ""},
      {"Hi\rX-Injected: 1", ""},
      {"ok", "Name\r\nX-Injected: 1"},
      {std::string("nul\0X-Injected: 1", 17), ""},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    m.subject = c.subject;
    m.recipients = {{"a@example.com", c.displayName, 1}};
    auto built = BuildMessage("from@example.com", m);
    for (const std::string& name : HeaderNames(built.bytes)) {
      EXPECT_NE(name, "Bcc");
      EXPECT_NE(name, "X-Injected");
    }
  }
}

TEST(BuildMessage, RefusesBadAddressesAndMissingRecipients) {
  struct Case {
    std::string address;
    short type;
    ErrorKind kind;
  } cases[] = {
      {"a@b\r\nBcc: evil@example.com", 1, ErrorKind::BadAddress},  // SMTP command injection
      {"a@b>\r\nRCPT TO:<evil@example.com", 1, ErrorKind::BadAddress},
      {"", 1, ErrorKind::BadAddress},
      {"two@example.com, three@example.com", 1, ErrorKind::BadAddress},
      // A ';' ends a group, so the parser would take the first address alone and drop the rest.
      {"a@b.c; x@evil.com", 1, ErrorKind::BadAddress},
      {"a@b.c;x@evil.com", 1, ErrorKind::BadAddress},
      {"Jan <a@b.c>; x@evil.com", 1, ErrorKind::BadAddress},
      {"team: a@example.com;", 1, ErrorKind::BadAddress},
      {"@example.com", 1, ErrorKind::BadAddress},
      {"ok@example.com", 0, ErrorKind::BadAddress},  // originator is no recipient type
      {"ok@example.com", 4, ErrorKind::BadAddress},
  };
  for (const Case& c : cases) {
    ComposedMessage m;
    m.recipients = {{c.address, "", c.type}};
    try {
      BuildMessage("from@example.com", m);
      ADD_FAILURE() << "accepted " << c.address;
    } catch (const MailError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.address;
    }
  }
  try {
    BuildMessage("from@example.com", ComposedMessage{});
    ADD_FAILURE();
  } catch (const MailError& e) {
    EXPECT_EQ(e.kind(), ErrorKind::NoRecipient);
  }
}

TEST(BuildMessage, AcceptsNameAndAddressForm) {
  ComposedMessage m;
  m.recipients = {{"Jan Nowak <jan@example.pl>", "", 1}};
  EXPECT_EQ(BuildMessage("from@example.com", m).envelope.recipients.at(0), "jan@example.pl");
  // A separator inside a quoted name is part of the name.
  m.recipients = {{"\"Nowak; Jan\" <jan@example.pl>", "", 1}};
  EXPECT_EQ(BuildMessage("from@example.com", m).envelope.recipients.at(0), "jan@example.pl");
}

TEST(BuildMessage, LongLinesAreEncodedWithinTheLineLimit) {
  ComposedMessage m;
  m.noteText = std::string(5000, 'x') + "\n" + std::string(3000, 'y');
  m.recipients = {{"a@example.com", "", 1}};
  auto built = BuildMessage("from@example.com", m);
  std::istringstream in(built.bytes);
  std::string line;
  while (std::getline(in, line)) EXPECT_LE(line.size(), 998u);
  // The encoder ends the text with a line break.
  EXPECT_TRUE(mailsys::ReceivedMessage(built.bytes, 0).noteText() == m.noteText + "\n");
}

}  // namespace
