// Start-up against the real store and mail system: the failures, their messages and their order,
// and that the program then ends without its window being used.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <sstream>

#include "app/CAboutDlg.h"
#include "app/CServerApp.h"
#include "app/CServerDlg.h"
#include "platform/ui/LoginDialog.h"
#include "res/Resource.h"
#include "service/StartupSettings.h"
#include "platform/ui/MessageBox.h"
#include "support/EmbeddedSetup.h"
#include "support/ModalDriver.h"

namespace {

const char kMailFailed[] = "Nie udało się zalogować do MAPI";
const char kDbFailed[] = "Nie udało się zalogować do bazy danych\n(DSN=Ostrenda;)";

// A data source that is missing makes the second attempt ask for a login, as the driver
// manager's dialog did; the user gives up on it.
void CancelTheLogin() {
  qttest::WhenModalShown(QString::fromLatin1(ui::LoginDialog::kDialogName), [](QWidget* dialog) {
    dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  });
}

// The reason of each failure as tralvik-service words it, on standard error. The sign-on names
// the profile file it could not read; the data source line carries the driver manager's state.
const char kMailReason[] = "tralvik: cannot sign on to the mail system: mail error ";
const char kDbReason[] = "tralvik: cannot open the data source (DSN=Ostrenda;): SQLSTATE IM002";

struct Case {
  const char* name;
  bool breakProfile;
  bool breakDataSource;
  std::vector<std::string> messages;
  std::vector<std::string> reasons;  // the start of each line on standard error, in order
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// One process per row: the driver manager keeps what it has read of its files for a while, so a
// process sees one set-up only.
class Startup : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Failures, Startup,
                         ::testing::Values(Case{"MissingDataSource", false, true, {kDbFailed}, {kDbReason}},
                                           Case{"FailingSignOn", true, false, {kMailFailed}, {kMailReason}},
                                           Case{"Both", true, true, {kMailFailed, kDbFailed},
                                                {kMailReason, kDbReason}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(Startup, FailuresAreReportedInOrderAndTheProgramEnds) {
  const Case& c = GetParam();
  {
    apptest::EmbeddedSetup setup;
    if (c.breakProfile) setup.BreakProfile();
    if (c.breakDataSource) setup.BreakDataSource();
    ui::MessageBoxAnswers boxes;
    CancelTheLogin();

    CServerDlg dlg;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
    const std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(boxes.Texts(), c.messages);

    std::vector<std::string> reasons;
    std::istringstream lines(stderrText);
    for (std::string line; std::getline(lines, line);)
      if (line.starts_with("tralvik: ")) reasons.push_back(line);
    ASSERT_EQ(reasons.size(), c.reasons.size()) << stderrText;
    for (size_t i = 0; i < reasons.size(); ++i) {
      EXPECT_TRUE(reasons[i].starts_with(c.reasons[i])) << reasons[i];
      if (c.reasons[i] == kMailReason) {
        // The profile's errors name the file, and that is what the user has to fix.
        EXPECT_NE(reasons[i].find((setup.Dir() / "no-such-profile.ini").string()), std::string::npos)
            << reasons[i];
      } else {
        EXPECT_NE(reasons[i].find("Data source name not found"), std::string::npos) << reasons[i];
        EXPECT_NE(reasons[i].find("the login asked for then was not given"), std::string::npos) << reasons[i];
      }
    }
    for (const ui::MessageBoxRequest& box : boxes.Shown()) {
      EXPECT_EQ(box.type, ui::MB_OK | ui::MB_ICONEXCLAMATION);
      EXPECT_EQ(box.caption, ui::MessageBoxCaption());
    }
    // The rest of the initialisation still ran.
    EXPECT_EQ(static_cast<QComboBox*>(dlg.GetDlgItem(res::IDC_HOUR))->count(), 24);
    EXPECT_FALSE(dlg.IsServiceStarted());
  }
}

TEST(StartupApp, TheDataSourceChosenOnTheCommandLineIsTheOneOpened) {
  apptest::EmbeddedSetup setup;
  startup::Choice choice;
  choice.dataSource = "TralvikNieMa";
  startup::Apply(choice);
  ui::MessageBoxAnswers boxes;
  CancelTheLogin();
  {
    CServerDlg dlg;
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
  }
  startup::Apply(startup::Choice{});
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Nie udało się zalogować do bazy danych\n(DSN=TralvikNieMa;)"});
}

TEST(StartupApp, TheApplicationEndsAfterAFailedStart) {
  apptest::EmbeddedSetup setup;
  setup.BreakProfile();
  ui::MessageBoxAnswers boxes;
  CServerApp app(*qApp);
  EXPECT_FALSE(app.InitInstance());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{kMailFailed});
}

TEST(ControlWindow, AboutItemOpensTheAboutBoxWhichClosesThreeWays) {
  apptest::EmbeddedSetup setup;
  ui::MessageBoxAnswers boxes;
  CServerDlg dlg;
  ASSERT_TRUE(dlg.Create());
  ui::SetMainWindow(&dlg);
  QAction* about = nullptr;
  for (QAction* action : dlg.SystemMenu().actions())
    if (!action->isSeparator()) about = action;
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->text(), QStringLiteral("&O programie..."));

  const std::function<void(QWidget*)> closers[] = {
      [](QWidget* box) { static_cast<QPushButton*>(static_cast<ui::CDialog*>(box)->GetDlgItem(ui::IDOK))->click(); },
      [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); },
      [](QWidget* box) { box->close(); },
  };
  for (const auto& closer : closers) {
    QString title;
    qttest::WhenModalShown({}, [&](QWidget* box) {
      title = box->windowTitle();
      closer(box);
    });
    about->trigger();  // returns when the About box has closed
    EXPECT_EQ(title, QStringLiteral("O porogramie..."));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(dlg.IsServiceStarted());
  }
  ui::SetMainWindow(nullptr);
  EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace

namespace {

// The standard buttons follow the user's language through Qt's own translations.
TEST(StartupApp, StandardButtonsFollowTheLanguage) {
  setenv("LC_ALL", "pl_PL.UTF-8", 1);
  CServerApp app(*qApp);
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("&Tak"));
  EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&No"), QStringLiteral("&Nie"));
  EXPECT_FALSE(qApp->quitOnLastWindowClosed()) << "the program lives on while its window hides";
  unsetenv("LC_ALL");
}

}  // namespace
