#include "app/CServerApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>

#include "app/CServerDlg.h"
#include "platform/ui/MessageBox.h"
#include "res/Images.h"

CServerApp::CServerApp(QApplication& application) {
  application.setQuitOnLastWindowClosed(false);
  application.setWindowIcon(res::ProgramIcon());
  if (m_translator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(&m_translator);
  }
}

bool CServerApp::InitInstance() {
  CServerDlg dlg;
  ui::SetMainWindow(&dlg);
  dlg.DoModal();
  ui::SetMainWindow(nullptr);
  return false;
}
