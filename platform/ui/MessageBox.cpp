#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <utility>

#include "res/Strings.h"

namespace ui {
namespace {

MessageBoxHook& Hook() {
  static MessageBoxHook hook;
  return hook;
}

QPointer<QWidget>& MainWindowPointer() {
  static QPointer<QWidget> window;
  return window;
}

unsigned WithDefaultIcon(unsigned type) {
  if ((type & MB_ICONMASK) != 0) return type;
  switch (type & MB_TYPEMASK) {
    case MB_OK:
    case MB_OKCANCEL:
    case MB_YESNO:
      return type | MB_ICONEXCLAMATION;
    default:
      return type;
  }
}

int DefaultButton(unsigned type) { return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : IDOK; }

QMessageBox::Icon QtIcon(unsigned type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

int ShowReal(const MessageBoxRequest& request) {
  QWidget* owner = MainWindow();
  QMessageBox box(QtIcon(request.type), QString::fromStdString(request.caption),
                  QString::fromStdString(request.text), QMessageBox::NoButton,
                  owner && owner->isVisible() ? owner : nullptr);
  // Above the control window, which stays on top of everything else.
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  switch (request.type & MB_TYPEMASK) {
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      break;
  }
  switch (box.exec()) {
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Cancel:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

}  // namespace

std::string MessageBoxCaption() {
  return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

int AfxMessageBox(const std::string& text, unsigned type) {
  const MessageBoxRequest request{MessageBoxCaption(), text, WithDefaultIcon(type)};
  if (Hook()) return Hook()(request);
  return ShowReal(request);
}

int AfxMessageBox(unsigned idPrompt, unsigned type) {
  return AfxMessageBox(res::LoadString(idPrompt), type);
}

void SetMainWindow(QWidget* window) { MainWindowPointer() = window; }
QWidget* MainWindow() { return MainWindowPointer().data(); }

void SetMessageBoxHook(MessageBoxHook hook) { Hook() = std::move(hook); }

MessageBoxAnswers::MessageBoxAnswers() {
  SetMessageBoxHook([this](const MessageBoxRequest& request) {
    m_shown.push_back(request);
    if (m_answers.empty()) return DefaultButton(request.type);
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
  });
}

MessageBoxAnswers::~MessageBoxAnswers() { SetMessageBoxHook({}); }

std::vector<std::string> MessageBoxAnswers::Texts() const {
  std::vector<std::string> texts;
  for (const MessageBoxRequest& request : m_shown) texts.push_back(request.text);
  return texts;
}

}  // namespace ui
