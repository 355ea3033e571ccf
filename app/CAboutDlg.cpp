#include "app/CAboutDlg.h"

#include "res/Dialogs.h"

CAboutDlg::CAboutDlg() : CDialog(res::AboutDialogTemplate()) {}

void CAboutDlg::DoDataExchange(ui::CDataExchange* pDX) { CDialog::DoDataExchange(pDX); }
