// Dialog data exchange and validation: members to fields and back, with the class library's
// messages for a refused field.
//
// GUI thread only. A refusal shows its message, puts the focus back on the refused field with its
// whole text selected, and throws CUserException, which CDialog::UpdateData turns into false.
#pragma once

#include <exception>

#include <QWidget>

namespace ui {

class CDialog;

// Raised by CDataExchange::Fail once the user has been told; carries nothing more.
class CUserException : public std::exception {
 public:
  const char* what() const noexcept override { return "field refused"; }
};

class CDataExchange {
 public:
  CDataExchange(CDialog* pDlgWnd, bool bSaveAndValidate)
      : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

  // Finds a field and remembers it as the one a later refusal goes back to.
  QWidget* PrepareCtrl(int nIDC);
  [[noreturn]] void Fail();

  const bool m_bSaveAndValidate;  // true: fields to members, with validation
  CDialog* const m_pDlgWnd;

 private:
  QWidget* m_pLastControl = nullptr;
};

// Binds a wrapper pointer to its control on the first exchange; a bound wrapper stays bound.
template <typename Widget>
void DDX_Control(CDataExchange* pDX, int nIDC, Widget*& control) {
  if (!control) control = qobject_cast<Widget*>(pDX->PrepareCtrl(nIDC));
}

// An integer member and an edit field: written as a plain decimal number, read with
// ParseIntegerText on at most the field's first 31 characters ("Please enter an integer.").
void DDX_Text(CDataExchange* pDX, int nIDC, int& value);

// In the saving direction only: a value outside min..max is refused with
// "Please enter an integer between min and max."
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal);

}  // namespace ui
