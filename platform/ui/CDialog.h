// A dialog window built from a dialog template, with a modal run that ends only by EndDialog.
//
// The controls are made from the template and placed by its dialog units, measured on the
// dialog font. Enter presses the focused button, or else the default one; Escape and the
// window's close box call OnCancel, which decides what happens (the window does not close by
// itself). GUI thread only.
#pragma once

#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <map>

#include "platform/ui/DataExchange.h"
#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"

class QPushButton;

namespace ui {

class CDialog : public QWidget {
  Q_OBJECT

 public:
  explicit CDialog(const DialogTemplate& dialogTemplate, QWidget* pParent = nullptr);
  ~CDialog() override;

  // Initialises the dialog (OnInitDialog), shows it when its template says so and runs until
  // EndDialog; returns EndDialog's result. An EndDialog during the initialisation returns at
  // once, the window never shown.
  int DoModal();
  // Initialises and shows the dialog without running a loop of its own (tests drive it through
  // the application's loop). Returns OnInitDialog's result.
  bool Create();
  // Ends the modal run with this result and hides the window.
  void EndDialog(int nResult);
  bool IsEnded() const { return m_bEnded; }
  int GetResult() const { return m_nResult; }

  // The exchange between members and fields; false when a field was refused.
  bool UpdateData(bool bSaveAndValidate = true);

  // A control by identifier; null for an unknown one and for a hosted component.
  QWidget* GetDlgItem(int nID) const;
  const DialogTemplate& Template() const { return m_template; }
  const DialogBaseUnits& BaseUnits() const { return m_units; }

 protected:
  // Runs the first exchange (members to fields). Returns true to let the first control that
  // takes the focus have it.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(CDataExchange* pDX);
  // The default button: takes the fields and ends the dialog with IDOK.
  virtual void OnOK();
  // Escape, the close box and IDCANCEL: ends the dialog with IDCANCEL.
  virtual void OnCancel();
  // A button other than IDOK and IDCANCEL was pressed.
  virtual void OnCommand(int nID);

  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  QWidget* BuildControl(const DialogItem& item);
  QPushButton* DefaultButton() const;
  void PlaceWindow();

  const DialogTemplate& m_template;
  DialogBaseUnits m_units;
  std::map<int, QWidget*> m_controls;  // owned by the window as its children
  QWidget* m_pFirstTabStop = nullptr;
  QPointer<QEventLoop> m_pLoop;
  bool m_bEnded = false;
  int m_nResult = -1;
};

}  // namespace ui
