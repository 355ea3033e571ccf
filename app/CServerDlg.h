// The control window: the program's only window and the owner of its state.
//
// It makes the connections at start-up (the mail session and the data source), holds the three
// settings and the status line, hides itself into the tray to let the service thread run, and
// pauses the thread again when it is brought back. Its modal run is the whole life of the
// program. GUI thread only, apart from the service thread it starts.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>

#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "platform/ui/CDialog.h"
#include "platform/ui/LoginDialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class CDatabase;
class CServiceParams;

class CServerDlg : public ui::CDialog {
  Q_OBJECT

 public:
  explicit CServerDlg(QWidget* pParent = nullptr);
  // Stops the service thread at a safe point and waits for it before the record and the
  // connection it uses are released.
  ~CServerDlg() override;

  // Start-up and connections.
  bool OnInitDialog() override;
  bool SignOnMail();
  bool OpenDatabase(std::string connect);

  // Settings and status line.
  bool ReadSettings();
  void FillHourList();
  void SetDefaults();
  void SetStatusText(unsigned nID);
  void OnSysCommand(unsigned nID, long lParam);

  // The buttons, the tray and the service thread.
  void OnOK() override;
  void OnCancel() override;
  void OnKoniec();
  void AddTrayIcon();
  void RemoveTrayIcon();
  void RestoreFromTray();
  void FillServiceParams();
  void ControlService(bool bRun);

  // What the window shows and holds, for whoever watches it.
  bool IsInTray() const { return m_bInTray; }
  // Hidden by minimising, for want of a tray at the moment of hiding.
  bool IsMinimisedForWantOfTray() const { return m_bMinimisedInPlaceOfTray; }
  bool IsWaitingForService() const { return m_stopWait.isActive(); }
  const CServiceParams* Params() const { return m_pParams.get(); }
  bool IsServiceStarted() const { return m_pServiceThread != nullptr; }
  // The tray icon; made at the first hide. Null before.
  QSystemTrayIcon* TrayIcon() { return m_trayIcon.get(); }
  QMenu& SystemMenu() { return m_sysMenu; }
  int Retries() const { return m_nRetries; }
  int Interval() const { return m_nInterval; }

 protected:
  void DoDataExchange(ui::CDataExchange* pDX) override;
  void OnCommand(int nID) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // A window minimised in place of the tray and brought back is restored as from the tray.
  void changeEvent(QEvent* event) override;

 private:
  bool IsServiceBusy() const;
  // The hide of OK and Cancel: into the tray, or, where no tray can show the icon now, minimised.
  void HideWindow();
  // What the tray icon reports. On an XEmbed tray only a double click restores the window; a
  // StatusNotifierItem host sends its activation (Trigger) instead, and that restores.
  void OnTrayNotify(QSystemTrayIcon::ActivationReason reason);
  // The wait for a running pass, driven by m_stopWait on this thread (Qt widgets belong to it).
  void StopWaitTick();
  void StopServiceThread();

  QLabel* m_ctlPicture = nullptr;
  QLineEdit* m_ctlStatus = nullptr;
  QComboBox* m_ctlHour = nullptr;
  CMapiMessages m_ctlMessages;
  CMapiSession m_ctlSession;
  int m_nRetries = 0;
  int m_nInterval = 0;
  QIcon m_hIcon;
  std::unique_ptr<CDatabase> m_pDatabase;
  std::unique_ptr<CServiceParams> m_pParams;
  std::unique_ptr<std::thread> m_pServiceThread;
  bool m_bInTray = false;
  bool m_bMinimisedInPlaceOfTray = false;

  QMenu m_sysMenu;             // the window's menu, opened from its background
  // Present while the window is hidden. Made at the first hide, when the desktop's tray is more
  // likely up than at start-up; Qt then decides its kind for good, and so does this window.
  std::unique_ptr<QSystemTrayIcon> m_trayIcon;
  bool m_bStatusNotifierIcon = false;
  ui::LoginDialog m_loginPrompt{this};
  // Waits for a running pass to end before the window takes input again; see RestoreFromTray.
  QTimer m_stopWait;
  bool m_bStopSignShown = false;
};
