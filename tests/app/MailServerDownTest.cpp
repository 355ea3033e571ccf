// The control window with a mail server that is down when the program starts: it starts without
// a word, keeps the queue while the server is away, and sends it once the server is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QLineEdit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <ctime>
#include <thread>

#include "app/CServerDlg.h"
#include "platform/ui/MessageBox.h"
#include "res/Resource.h"
#include "service/ServiceThread.h"
#include "service/support/PrivateSmtpServer.h"
#include "support/EmbeddedSetup.h"
#include "support/RawConnection.h"

namespace {

using namespace std::chrono_literals;

template <typename Predicate>
bool WaitFor(Predicate done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST(MailServerDown, TheWindowStartsWithoutItAndSendsOnceItIsThere) {
  TRALVIK_REQUIRE_ENV("TRALVIK_TEST_SMTP_CA");
  apptest::EmbeddedSetup setup;
  svctest::PrivateSmtpServer server(setup.Dir() / "smtp");  // not started: nothing listens
  const std::string token = std::to_string(::getpid()) + "-" + std::to_string(std::time(nullptr));
  std::ofstream(setup.Profile()) << "inbox = maildir:" << (setup.Dir() / "mail/inbox").string() << "\n"
                                 << "outgoing = smtp://127.0.0.1:" << server.port() << "\n"
                                 << "from = tralvik@localhost\ntimeout = 10\n";
  testdb::RawConnection sql("Driver=Tralvik SQLite3;Database=" + setup.Store().string() + ";Timeout=15000");
  sql.Exec("INSERT INTO SRVHEAD (ID, TEMAT, STATUS) VALUES (1, 'Czeka na serwer', 0)");
  sql.Exec("INSERT INTO SRVDET (ID, ID_HEAD, TYP, FNAME) VALUES (10, 1, 1, 'to-" + token + "@example.test')");

  ui::MessageBoxAnswers boxes;
  service::SetMinuteForTesting(50ms);
  {
    CServerDlg dlg;
    ASSERT_TRUE(dlg.Create());
    EXPECT_TRUE(boxes.Shown().empty()) << "a mail server that is down at start is no error";
    static_cast<QLineEdit*>(dlg.GetDlgItem(res::IDC_INTERVAL))->setText(QStringLiteral("0"));
    dlg.OnOK();  // hides the window and starts the service
    ASSERT_TRUE(dlg.IsServiceStarted());

    std::this_thread::sleep_for(500ms);  // several cycles meet the server down
    EXPECT_EQ(sql.Number("SELECT STATUS FROM SRVHEAD WHERE ID = 1"), 0);
    server.Start();
    EXPECT_TRUE(WaitFor([&] { return sql.Number("SELECT STATUS FROM SRVHEAD WHERE ID = 1") == 1; }, 60s));
  }
  service::SetMinuteForTesting(0ms);
  // The server keeps each message's envelope in a .env file.
  int received = 0;
  for (const auto& file : std::filesystem::directory_iterator(server.received())) {
    std::ifstream in(file.path());
    std::stringstream text;
    text << in.rdbuf();
    received += file.path().extension() == ".env" && text.str().find("to-" + token) != std::string::npos;
  }
  EXPECT_EQ(received, 1);
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
