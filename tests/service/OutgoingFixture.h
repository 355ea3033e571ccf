// The outgoing pass against the real parts: a private store (SQLite file or PostgreSQL schema),
// the mail controls signed on to a profile that sends to the test SMTP server, and the service
// context built as the thread builds it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "platform/odbc/CDatabase.h"
#include "platform/tone/RecordingToneDevice.h"
#include "service/ServiceContext.h"
#include "service/support/SmtpReceived.h"
#include "support/TestEnv.h"
#include "support/TestStore.h"

namespace svctest {

using testdb::Driver;
using testdb::RawConnection;
using testdb::TestStore;

// Keeps what the service reports, as the headless program's observer would print it.
class RecordingObserver : public ServiceObserver {
 public:
  void OnFailure(const std::string& where, const std::string& error) override {
    std::lock_guard lock(m_mutex);
    failures.push_back(where + ": " + error);
  }
  void OnCycleEnd(const CycleSummary& summary) override {
    std::lock_guard lock(m_mutex);
    cycles.push_back(summary);
  }
  std::vector<std::string> Failures() {
    std::lock_guard lock(m_mutex);
    return failures;
  }
  std::vector<CycleSummary> Cycles() {
    std::lock_guard lock(m_mutex);
    return cycles;
  }

 private:
  std::mutex m_mutex;
  std::vector<std::string> failures;
  std::vector<CycleSummary> cycles;
};

class OutgoingFixture : public ::testing::TestWithParam<Driver> {
 protected:
  // Call at the start of each test; false (with the test skipped or failed) when a server is missing.
  // smtpPort: the plain SMTP port to send to; empty: the test set's server.
  void Build(int sqliteTimeoutMs = 2000, std::string smtpPort = {}) {
    if (testenv::Get("TRALVIK_TEST_SMTP_RECEIVED").empty() || testenv::Get("TRALVIK_TEST_SMTP_PLAIN_PORT").empty()) {
      if (testenv::InCi()) FAIL() << "the test SMTP server is not up";
      GTEST_SKIP() << "TRALVIK_TEST_SMTP_RECEIVED is not set: start scripts/test-servers.sh";
    }
    if (GetParam() == Driver::PostgreSQL && testenv::Get("TRALVIK_TEST_PG_CONNECT").empty()) {
      if (testenv::InCi()) FAIL() << "the test PostgreSQL server is not up";
      GTEST_SKIP() << "TRALVIK_TEST_PG_CONNECT is not set: start scripts/test-servers.sh";
    }
    token = UniqueToken();
    if (smtpPort.empty()) smtpPort = testenv::Get("TRALVIK_TEST_SMTP_PLAIN_PORT");
    for (const char* sub : {"inbox/new", "inbox/cur", "inbox/tmp", "notes"}) std::filesystem::create_directories(dir / sub);
    std::ofstream(dir / "profile.ini") << "inbox = maildir:" << (dir / "inbox").string() << "\n"
                                       << "outgoing = smtp://127.0.0.1:" << smtpPort
                                       << "\nfrom = gateway-" << token << "@tralvik.test\ntimeout = 20\n"
                                       << "note_directories = " << (dir / "notes").string() << "\n";
    ::setenv("TRALVIK_PROFILE", (dir / "profile.ini").c_str(), 1);
    session.SignOn();
    messages.SetSessionID(session.GetSessionID());
    store = std::make_unique<TestStore>(GetParam(), testdb::StoreOptions{.sqliteTimeoutMs = sqliteTimeoutMs});
    ASSERT_TRUE(db.OpenEx(store->connect(), CDatabase::noOdbcDialog));
    params = std::make_unique<CServiceParams>(24, 0, 1, &messages, &session, &db);
    params->m_pObserver = &observer;
    ctx = std::make_unique<ServiceContext>(*params);
  }

  // An address of this test: unique, so that other tests' mail on the same server is left out.
  std::string Address(const std::string& who) const { return who + "-" + token + "@example.test"; }

  std::string Note(const std::string& name, const std::string& text) const {
    const auto path = dir / "notes" / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  std::vector<ReceivedMail> Received() const { return ReceivedFor(token); }
  // The messages sent to one address of this test.
  std::vector<ReceivedMail> ReceivedBy(const std::string& address) const {
    std::vector<ReceivedMail> out;
    for (auto& m : Received())
      for (const auto& r : m.envelopeRecipients)
        if (r == address) {
          out.push_back(m);
          break;
        }
    return out;
  }

  testenv::ScratchDir dir;
  std::string token;
  RecordingToneDevice tones;
  RecordingObserver observer;
  CMapiSession session;
  CMapiMessages messages;
  std::unique_ptr<TestStore> store;
  CDatabase db;
  std::unique_ptr<CServiceParams> params;
  std::unique_ptr<ServiceContext> ctx;
};

}  // namespace svctest
