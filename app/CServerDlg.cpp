// The control window: construction, start-up and connections, settings and status line.
#include "app/CServerDlg.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <cctype>
#include <cstdio>

#include "app/CAboutDlg.h"
#include "platform/odbc/CDatabase.h"
#include "platform/ui/MessageBox.h"
#include "res/Dialogs.h"
#include "res/Images.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "service/CServiceParams.h"
#include "service/IncomingError.h"
#include "service/StartupFailure.h"
#include "service/StartupSettings.h"

using namespace res;
using ui::AfxMessageBox;

namespace {

// The message boxes of a failed start say only which connection failed; the reason goes to
// standard error, which a desktop session keeps in its journal, as one line in the words of
// tralvik-service.
void ReportStartupFailure(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  const std::string line = "tralvik: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

CServerDlg::CServerDlg(QWidget* pParent)
    : CDialog(ServerDialogTemplate(), pParent),
      m_hIcon(ProgramIcon()),
      m_pDatabase(std::make_unique<CDatabase>()) {
  m_stopWait.setInterval(500);
  connect(&m_stopWait, &QTimer::timeout, this, &CServerDlg::StopWaitTick);
}

bool CServerDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // A Linux window manager keeps the window menu to itself, so the About item goes on the
  // window's own menu, opened from its background.
  if (Template().style & ui::kSysMenu) {
    const std::string aboutMenu = LoadString(IDS_ABOUTBOX);
    if (!aboutMenu.empty()) {
      m_sysMenu.addSeparator();
      m_sysMenu.addAction(QString::fromStdString(aboutMenu), this,
                          [this] { OnSysCommand(IDM_ABOUTBOX, 0); });
    }
  }

  // The window manager draws the window's icon in every size it needs from this one.
  setWindowIcon(m_hIcon);

  if (!SignOnMail()) {
    AfxMessageBox(IDS_MAPI_LOGON_FAILED, ui::MB_OK);
    EndDialog(ui::IDCANCEL);
  }

  // Handed over after a failed sign-on too (then the identifier is 0); the failure has been
  // reported already, so a refusal here adds nothing.
  try {
    m_ctlMessages.SetSessionID(m_ctlSession.GetSessionID());
  } catch (const std::exception&) {
  }

  const std::string connect = startup::ConnectString();
  if (!OpenDatabase(connect)) {
    const std::string message = LoadString(IDS_DB_LOGON_FAILED) + "\n(" + connect + ")";
    AfxMessageBox(message, ui::MB_OK);
    EndDialog(ui::IDCANCEL);
  }

  FillHourList();
  SetDefaults();
  SetStatusText(IDS_SERVICE_STOPPED);
  return true;
}

bool CServerDlg::SignOnMail() {
  try {
    m_ctlSession.SignOn();
    return true;
  } catch (const std::exception& e) {
    ReportStartupFailure(SignOnFailureText(e));
    return false;
  }
}

bool CServerDlg::OpenDatabase(std::string connect) {
  // The second attempt completes the connect string through the login dialog.
  const ui::ScopedLoginPrompt prompt(&m_loginPrompt);
  bool bOpen = false;
  std::string why;
  try {
    bOpen = m_pDatabase->OpenEx(connect, CDatabase::noOdbcDialog);
    if (!bOpen) why = "the driver manager refused the connection";
  } catch (const std::exception& e) {
    why = DescribeError(e);
    // Drivers end their messages with a line break.
    while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back()))) why.pop_back();
  }
  if (!bOpen) {
    // The first attempt's reason stands when no login was given; a login that was given and
    // refused has the last word.
    try {
      bOpen = m_pDatabase->OpenEx(connect, 0);
      if (!bOpen) why += "; the login asked for then was not given";
    } catch (const std::exception& e) {
      why = DescribeError(e);
    }
  }
  if (!bOpen) ReportStartupFailure(OpenFailureText(connect, why));
  return bOpen;
}

void CServerDlg::DoDataExchange(ui::CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  ui::DDX_Control(pDX, IDC_PICTURE, m_ctlPicture);
  ui::DDX_Control(pDX, IDC_STATUS, m_ctlStatus);
  ui::DDX_Control(pDX, IDC_HOUR, m_ctlHour);
  // The two mail controls (IDC_MAPIMESSAGES, IDC_MAPISESSION) have no surface to bind: the
  // members are the controls.

  // Each number goes through a local and reaches its member only once its range is accepted,
  // so a refused value never reaches the service, even after a later Cancel.
  int nRetries = m_nRetries;
  ui::DDX_Text(pDX, IDC_RETRIES, nRetries);
  ui::DDV_MinMaxInt(pDX, nRetries, 1, 20);
  m_nRetries = nRetries;

  int nInterval = m_nInterval;
  ui::DDX_Text(pDX, IDC_INTERVAL, nInterval);
  ui::DDV_MinMaxInt(pDX, nInterval, 0, 1000);
  m_nInterval = nInterval;
}

bool CServerDlg::ReadSettings() { return UpdateData(true); }

void CServerDlg::FillHourList() {
  for (int hour = 1; hour <= 24; ++hour) m_ctlHour->addItem(QStringLiteral("%1:00").arg(hour));
}

void CServerDlg::SetDefaults() {
  m_ctlHour->setCurrentIndex(23);
  m_nRetries = 1;
  m_nInterval = 20;
  UpdateData(false);
}

void CServerDlg::SetStatusText(unsigned nID) {
  m_ctlStatus->setText(QString::fromStdString(LoadString(nID)));
}

void CServerDlg::OnSysCommand(unsigned nID, long) {
  // Every other command of the window menu is the window manager's own.
  if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
  }
}

void CServerDlg::OnCommand(int nID) {
  if (nID == IDC_KONIEC) OnKoniec();
}

void CServerDlg::contextMenuEvent(QContextMenuEvent* event) {
  if (!m_sysMenu.isEmpty()) m_sysMenu.exec(event->globalPos());
}
