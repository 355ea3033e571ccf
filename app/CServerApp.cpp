#include "app/CServerApp.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/CServerDlg.h"
#include "platform/ui/MessageBox.h"
#include "res/Images.h"

CServerApp::CServerApp(QApplication& application) {
  application.setQuitOnLastWindowClosed(false);
  application.setWindowIcon(res::ProgramIcon());
  auto* translator = new QTranslator(&application);
  if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  }
}

bool CServerApp::InitInstance() {
  CServerDlg dlg;
  ui::SetMainWindow(&dlg);
  dlg.DoModal();
  ui::SetMainWindow(nullptr);
  return false;
}
