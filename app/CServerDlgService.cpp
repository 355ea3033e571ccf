// The control window's buttons, its tray icon and the control of the service thread.
#include <QComboBox>
#include <QEvent>
#include <QLabel>

#include "app/CServerDlg.h"
#include "app/TrayHost.h"
#include "platform/odbc/CDatabase.h"
#include "platform/ui/MessageBox.h"
#include "res/Resource.h"
#include "res/Strings.h"
#include "service/CServiceParams.h"
#include "service/ServiceThread.h"

using namespace res;

CServerDlg::~CServerDlg() {
  ControlService(false);
  StopServiceThread();
  m_pParams.reset();
  m_pDatabase.reset();
}

bool CServerDlg::IsServiceBusy() const { return m_pParams && m_pParams->m_bBusy; }

void CServerDlg::OnOK() {
  if (IsServiceBusy()) return;
  if (!ReadSettings()) return;
  HideWindow();
  FillServiceParams();
  ControlService(true);
  if (!m_bMinimisedInPlaceOfTray) AddTrayIcon();
}

void CServerDlg::OnCancel() {
  if (IsServiceBusy()) return;
  UpdateData(false);
  HideWindow();
  ControlService(true);
  if (!m_bMinimisedInPlaceOfTray) AddTrayIcon();
}

void CServerDlg::HideWindow() {
  const TrayHost& host = CurrentTrayHost();
  if (!m_trayIcon) {
    m_bStatusNotifierIcon = host.IsStatusNotifierHost();
    m_trayIcon = std::make_unique<QSystemTrayIcon>();
    connect(m_trayIcon.get(), &QSystemTrayIcon::activated, this, &CServerDlg::OnTrayNotify);
  }
  // Asked at every hide, so a tray that came or went since the last one is taken into account.
  if (host.IsAvailable(m_bStatusNotifierIcon)) {
    hide();
    return;
  }
  // Hidden without a tray, the window could never be brought back: it goes to the taskbar
  // instead, and coming back from there is a restore from the tray (see changeEvent).
  m_bMinimisedInPlaceOfTray = true;
  showMinimized();
}

void CServerDlg::OnKoniec() {
  if (IsServiceBusy()) return;
  if (ui::AfxMessageBox(IDS_CONFIRM_QUIT, ui::MB_YESNO) == ui::IDYES) EndDialog(IDC_KONIEC);
}

void CServerDlg::AddTrayIcon() {
  m_trayIcon->setIcon(windowIcon());
  m_trayIcon->setToolTip(QStringLiteral("Tralvik"));
  m_trayIcon->show();
  m_bInTray = true;
}

void CServerDlg::RemoveTrayIcon() {
  if (m_trayIcon) m_trayIcon->hide();
  m_bInTray = false;
}

void CServerDlg::OnTrayNotify(QSystemTrayIcon::ActivationReason reason) {
  // On an XEmbed tray a double click arrives after the single click (Trigger) that began it;
  // only the double click counts there.
  const QSystemTrayIcon::ActivationReason restoring =
      m_bStatusNotifierIcon ? QSystemTrayIcon::Trigger : QSystemTrayIcon::DoubleClick;
  if (reason == restoring) RestoreFromTray();
}

void CServerDlg::changeEvent(QEvent* event) {
  CDialog::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !m_bMinimisedInPlaceOfTray) return;
  if (windowState() & Qt::WindowMinimized) return;
  m_bMinimisedInPlaceOfTray = false;
  RestoreFromTray();
}

void CServerDlg::RestoreFromTray() {
  RemoveTrayIcon();
  m_bMinimisedInPlaceOfTray = false;
  show();
  activateWindow();
  // The pause is asked for before the busy flag is read: the service thread takes the pause at
  // its next safe point, and a thread that has not yet raised its flag then stays out of its
  // next cycle, so a flag read as clear here means no pass can be running.
  if (m_pParams) m_pParams->m_gate.Pause();
  if (IsServiceBusy()) {
    SetStatusText(IDS_WAIT_FOR_STOP);
    setEnabled(false);
    m_bStopSignShown = false;
    StopWaitTick();
    return;
  }
  SetStatusText(IDS_SERVICE_STOPPED);
}

// One step of the wait for a running pass: the stop sign is shown and hidden in turn every
// 500 ms, starting with shown, for as long as the service thread is busy. Driven by a timer on
// the window's own thread, which alone may touch the widgets.
void CServerDlg::StopWaitTick() {
  if (IsServiceBusy()) {
    m_bStopSignShown = !m_bStopSignShown;
    m_ctlPicture->setVisible(m_bStopSignShown);
    if (!m_stopWait.isActive()) m_stopWait.start();
    return;
  }
  m_stopWait.stop();
  m_ctlPicture->hide();
  m_pParams->m_gate.Pause();
  SetStatusText(IDS_SERVICE_STOPPED);
  setEnabled(true);
}

void CServerDlg::FillServiceParams() {
  const int nCleanHour = m_ctlHour->currentIndex() + 1;
  if (!m_pParams) {
    m_pParams = std::make_unique<CServiceParams>(nCleanHour, m_nInterval, m_nRetries, &m_ctlMessages,
                                                 &m_ctlSession, m_pDatabase.get());
    return;
  }
  // The thread is held by the pause or not started (the handlers refuse while it is busy).
  m_pParams->m_nCleanHour = nCleanHour;
  m_pParams->m_nInterval = m_nInterval;
  m_pParams->m_nRetries = m_nRetries;
}

void CServerDlg::ControlService(bool bRun) {
  if (!bRun) {
    if (m_pParams) m_pParams->m_bStop = true;
    return;
  }
  if (!m_pParams) FillServiceParams();
  if (!m_pServiceThread) {
    m_pServiceThread = std::make_unique<std::thread>(ServiceThreadProc, m_pParams.get());
  } else {
    m_pParams->m_gate.Resume();
  }
}

void CServerDlg::StopServiceThread() {
  if (!m_pServiceThread) return;
  // The thread leaves at its next safe point, paused or not; a pass under way first finishes the
  // message it is working on, since the stop flag is up.
  m_pParams->m_gate.Shutdown();
  m_pServiceThread->join();
  m_pServiceThread.reset();
}
