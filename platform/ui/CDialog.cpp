#include "platform/ui/CDialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "platform/ui/MessageBox.h"
#include "res/Images.h"

namespace ui {
namespace {

Qt::WindowFlags FlagsFor(const DialogTemplate& dialogTemplate) {
  // A fixed dialog: a caption and, with a window menu, a close box, but no minimise or
  // maximise box.
  Qt::WindowFlags flags = (dialogTemplate.style & kAppWindow) ? Qt::Window : Qt::Dialog;
  flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
  if (dialogTemplate.style & kSysMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (dialogTemplate.style & kTopMost) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

}  // namespace

CDialog::CDialog(const DialogTemplate& dialogTemplate, QWidget* pParent)
    : QWidget(pParent, FlagsFor(dialogTemplate)),
      m_template(dialogTemplate),
      m_units(DialogBaseUnits::ForFont(DialogFont())) {
  setFont(DialogFont());
  setWindowTitle(QString::fromStdString(m_template.caption));
  setFixedSize(m_units.MapDialogSize(m_template.cx, m_template.cy));
  BuildControls();
}

CDialog::~CDialog() {
  if (m_pLoop) m_pLoop->exit();
}

void CDialog::BuildControls() {
  QWidget* previousTabStop = nullptr;
  for (const DialogItem& item : m_template.items) {
    QWidget* control = BuildControl(item);
    if (item.id != -1) m_controls[item.id] = control;
    if (!control) continue;
    control->setVisible(!(item.style & kHidden));
    if (item.style & kTabStop) {
      control->setFocusPolicy(Qt::StrongFocus);
      if (previousTabStop) setTabOrder(previousTabStop, control);
      else m_pFirstTabStop = control;
      previousTabStop = control;
    } else if (qobject_cast<QPushButton*>(control) || qobject_cast<QLineEdit*>(control) ||
               qobject_cast<QComboBox*>(control)) {
      control->setFocusPolicy(Qt::ClickFocus);
    }
  }
}

QWidget* CDialog::BuildControl(const DialogItem& item) {
  const QString text = QString::fromStdString(item.text);
  const QRect rect = m_units.MapDialogRect(item.x, item.y, item.cx, item.cy);
  switch (item.kind) {
    case ControlKind::DefPushButton:
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, this);
      button->setAutoDefault(false);
      button->setDefault(item.kind == ControlKind::DefPushButton);
      button->setGeometry(rect);
      const int id = item.id;
      connect(button, &QPushButton::clicked, this, [this, id] {
        if (id == IDOK) OnOK();
        else if (id == IDCANCEL) OnCancel();
        else OnCommand(id);
      });
      return button;
    }
    case ControlKind::GroupBox: {
      auto* box = new QGroupBox(text, this);
      box->setGeometry(rect);
      return box;
    }
    case ControlKind::Label: {
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      label->setText(text);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setGeometry(rect);
      return label;
    }
    case ControlKind::Edit: {
      auto* edit = new QLineEdit(this);
      edit->setFrame((item.style & kBorder) != 0);
      edit->setReadOnly((item.style & kReadOnly) != 0);
      edit->setGeometry(rect);
      return edit;
    }
    case ControlKind::DropList: {
      // The template gives the height of the dropped-down list; the closed box is one line high.
      auto* list = new QComboBox(this);
      list->setEditable(false);
      const int boxHeight = list->sizeHint().height();
      list->setGeometry(rect.x(), rect.y(), rect.width(), boxHeight);
      const int lineHeight = QFontMetrics(font()).height();
      list->setMaxVisibleItems(std::max(1, (rect.height() - boxHeight) / std::max(1, lineHeight)));
      return list;
    }
    case ControlKind::Picture:
    case ControlKind::Icon: {
      // An image control takes the size of its image, whatever the template says.
      auto* picture = new QLabel(this);
      const QPixmap image = res::LoadImage(item.image);
      picture->setPixmap(image);
      picture->setGeometry(QRect(rect.topLeft(), image.isNull() ? rect.size() : image.size()));
      return picture;
    }
    case ControlKind::Hosted:
      return nullptr;
  }
  return nullptr;
}

QWidget* CDialog::GetDlgItem(int nID) const {
  const auto found = m_controls.find(nID);
  return found == m_controls.end() ? nullptr : found->second;
}

QPushButton* CDialog::DefaultButton() const {
  for (const auto& [id, control] : m_controls) {
    auto* button = qobject_cast<QPushButton*>(control);
    if (button && button->isDefault()) return button;
  }
  return nullptr;
}

void CDialog::PlaceWindow() {
  QWidget* owner = parentWidget();
  if ((m_template.style & kCentered) && owner) {
    QRect frame = frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    move(frame.topLeft());
  } else {
    move(m_units.X(m_template.x), m_units.Y(m_template.y));
  }
}

bool CDialog::Create() {
  m_bEnded = false;
  m_nResult = -1;
  const bool focusFirst = OnInitDialog();
  if (m_bEnded) return focusFirst;
  PlaceWindow();
  show();
  activateWindow();
  if (focusFirst && m_pFirstTabStop) m_pFirstTabStop->setFocus(Qt::TabFocusReason);
  return focusFirst;
}

int CDialog::DoModal() {
  if (!parentWidget()) {
    QWidget* owner = MainWindow();
    if (owner && owner != this) setParent(owner, windowFlags());
  }
  setWindowModality(Qt::ApplicationModal);
  Create();
  if (!m_bEnded) {
    QEventLoop loop;
    m_pLoop = &loop;
    loop.exec(QEventLoop::DialogExec);
  }
  return m_nResult;
}

void CDialog::EndDialog(int nResult) {
  m_nResult = nResult;
  m_bEnded = true;
  hide();
  if (m_pLoop) m_pLoop->exit();
}

bool CDialog::UpdateData(bool bSaveAndValidate) {
  CDataExchange dx(this, bSaveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (const CUserException&) {
    return false;
  }
  return true;
}

bool CDialog::OnInitDialog() {
  UpdateData(false);
  return true;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
  if (!UpdateData(true)) return;
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::OnCommand(int) {}

void CDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      auto* button = qobject_cast<QPushButton*>(focusWidget());
      if (!button) button = DefaultButton();
      if (button && button->isEnabled()) button->click();
      return;
    }
    case Qt::Key_Escape:
      OnCancel();
      return;
    default:
      QWidget::keyPressEvent(event);
  }
}

void CDialog::closeEvent(QCloseEvent* event) {
  // The window never closes by itself: the close box asks OnCancel, which hides or ends it. A
  // disabled window takes no input, its close box included.
  event->ignore();
  if (isEnabled()) OnCancel();
}

}  // namespace ui
