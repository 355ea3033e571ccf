// The About box: the program's name, version and maker. Closes with OK, Escape or its close box.
#pragma once

#include "platform/ui/CDialog.h"

class CAboutDlg : public ui::CDialog {
  Q_OBJECT

 public:
  CAboutDlg();

 protected:
  void DoDataExchange(ui::CDataExchange* pDX) override;
};
