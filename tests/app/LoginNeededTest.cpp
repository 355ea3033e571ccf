// A data source that needs a login its definition does not hold (PostgreSQL with password
// authentication): the first attempt fails without a word, the login dialog completes the
// second; cancelling the dialog gives the data source message.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/CServerDlg.h"
#include "platform/ui/LoginDialog.h"
#include "platform/ui/MessageBox.h"
#include "support/EmbeddedSetup.h"
#include "support/ModalDriver.h"
#include "support/TestEnv.h"

namespace {

class LoginNeeded : public ::testing::Test {
 protected:
  void SetUp() override {
    TRALVIK_REQUIRE_ENV("TRALVIK_TEST_PG_ODBCINI");
    m_setup.emplace();
    setenv("ODBCINI", testenv::Get("TRALVIK_TEST_PG_ODBCINI").c_str(), 1);
  }

  // Answers the login dialog when it comes; counts how often it came.
  void AnswerLogin(bool ok, const std::string& user, const std::string& password) {
    qttest::WhenModalShown(QString::fromLatin1(ui::LoginDialog::kDialogName), [=, this](QWidget* dialog) {
      ++m_prompts;
      dialog->findChild<QLineEdit*>(QString::fromLatin1(ui::LoginDialog::kUserField))
          ->setText(QString::fromStdString(user));
      dialog->findChild<QLineEdit*>(QString::fromLatin1(ui::LoginDialog::kPasswordField))
          ->setText(QString::fromStdString(password));
      dialog->findChild<QDialogButtonBox*>()
          ->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
          ->click();
    });
  }

  std::optional<apptest::EmbeddedSetup> m_setup;
  int m_prompts = 0;
};

TEST_F(LoginNeeded, TheLoginDialogCompletesTheSecondAttempt) {
  ui::MessageBoxAnswers boxes;
  AnswerLogin(true, testenv::Get("TRALVIK_TEST_PG_USER"), testenv::Get("TRALVIK_TEST_PG_PASSWORD"));
  CServerDlg dlg;
  ASSERT_TRUE(dlg.Create());
  EXPECT_EQ(m_prompts, 1) << "the first attempt fails silently, the second asks once";
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_FALSE(dlg.IsEnded());
  EXPECT_TRUE(dlg.isVisible());
}

TEST_F(LoginNeeded, CancellingTheLoginGivesTheFailureMessage) {
  ui::MessageBoxAnswers boxes;
  AnswerLogin(false, testenv::Get("TRALVIK_TEST_PG_USER"), "");
  CServerDlg dlg;
  EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(m_prompts, 1);
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{"Nie udało się zalogować do bazy danych\n(DSN=Ostrenda;)"});
}

TEST_F(LoginNeeded, AWrongPasswordGivesTheFailureMessage) {
  ui::MessageBoxAnswers boxes;
  AnswerLogin(true, testenv::Get("TRALVIK_TEST_PG_USER"), "wrong-password");
  CServerDlg dlg;
  EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
  EXPECT_EQ(boxes.Texts(),
            std::vector<std::string>{"Nie udało się zalogować do bazy danych\n(DSN=Ostrenda;)"});
}

}  // namespace
