#include "platform/ui/DataExchange.h"

#include <QLineEdit>
#include <stdexcept>
#include <string>

#include "platform/ui/CDialog.h"
#include "platform/ui/IntegerText.h"
#include "platform/ui/MessageBox.h"
#include "res/Strings.h"

namespace ui {
namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

QLineEdit* EditOf(QWidget* control, int nIDC) {
  auto* edit = qobject_cast<QLineEdit*>(control);
  if (!edit) throw std::logic_error("control " + std::to_string(nIDC) + " is not an edit field");
  return edit;
}

}  // namespace

QWidget* CDataExchange::PrepareCtrl(int nIDC) {
  QWidget* control = m_pDlgWnd->GetDlgItem(nIDC);
  if (!control) throw std::logic_error("dialog has no control " + std::to_string(nIDC));
  m_pLastControl = control;
  return control;
}

void CDataExchange::Fail() {
  if (m_bSaveAndValidate && m_pLastControl) {
    m_pLastControl->setFocus(Qt::OtherFocusReason);
    if (auto* edit = qobject_cast<QLineEdit*>(m_pLastControl)) edit->selectAll();
  }
  throw CUserException();
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
  QLineEdit* edit = EditOf(pDX->PrepareCtrl(nIDC), nIDC);
  if (!pDX->m_bSaveAndValidate) {
    edit->setText(QString::number(value));
    return;
  }
  const std::string text = edit->text().left(static_cast<int>(kMaxIntegerFieldChars)).toStdString();
  const std::optional<int> parsed = ParseIntegerText(text);
  if (!parsed) {
    AfxMessageBox(res::AFX_IDP_PARSE_INT);
    pDX->Fail();
  }
  value = *parsed;
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  std::string prompt = res::LoadString(res::AFX_IDP_PARSE_INT_RANGE);
  ReplaceAll(prompt, "%1", std::to_string(minVal));
  ReplaceAll(prompt, "%2", std::to_string(maxVal));
  AfxMessageBox(prompt, MB_ICONEXCLAMATION);
  pDX->Fail();
}

}  // namespace ui
