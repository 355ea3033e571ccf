// The application object: runs the control window as the program's main window.
#pragma once

#include <QTranslator>

class QApplication;

class CServerApp {
 public:
  // Prepares the Qt application as the program needs it: the program icon, Qt's own
  // translations for the user's language (so that the standard buttons follow it), and no quit
  // when the last window hides (the window lives in the tray most of the time).
  explicit CServerApp(QApplication& application);

  // Runs the control window modally; when its modal run ends, for whatever reason, the program
  // ends. Always false: there is no message loop of the program's own to enter.
  bool InitInstance();

 private:
  QTranslator m_translator;
};
