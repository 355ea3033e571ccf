// Tralvik: the control window and its service thread. Takes no arguments.
#include <QApplication>

#include "app/CServerApp.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  CServerApp theApp(application);
  theApp.InitInstance();
  return 0;
}
