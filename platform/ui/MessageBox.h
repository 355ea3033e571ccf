// Message boxes as the program shows them: the caption is the program file's name without its
// extension, and an OK or Yes/No box that names no icon gets the exclamation icon.
//
// GUI thread only. Tests answer the boxes in advance with MessageBoxAnswers instead of showing
// them.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/DialogTemplate.h"

class QWidget;

namespace ui {

enum MessageBoxStyle : unsigned {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_YESNO = 0x04,
  MB_TYPEMASK = 0x0F,
  MB_ICONHAND = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = MB_ICONEXCLAMATION,
  MB_ICONASTERISK = 0x40,
  MB_ICONMASK = 0xF0,
};

// Shows text (UTF-8) and returns the button pressed.
int AfxMessageBox(const std::string& text, unsigned type = MB_OK);
// The same with a string-table entry as the text.
int AfxMessageBox(unsigned idPrompt, unsigned type = MB_OK);

// The caption of every message box: the program file's name without its extension.
std::string MessageBoxCaption();

// The window that owns message boxes and dialogs run without a parent; null for none.
void SetMainWindow(QWidget* window);
QWidget* MainWindow();

// A box as it was asked for, with the icon the default rule gave it.
struct MessageBoxRequest {
  std::string caption;
  std::string text;
  unsigned type;
  bool operator==(const MessageBoxRequest&) const = default;
};

// Replaces the real box: the hook gets the request and returns the button. Empty: real boxes.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;
void SetMessageBoxHook(MessageBoxHook hook);

// For tests: while it lives, every box is recorded instead of shown and answered from the answers
// given in advance, in order; once they run out, with the box's default (first) button.
class MessageBoxAnswers {
 public:
  MessageBoxAnswers();
  ~MessageBoxAnswers();
  MessageBoxAnswers(const MessageBoxAnswers&) = delete;
  MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;

  void Answer(int button) { m_answers.push_back(button); }
  const std::vector<MessageBoxRequest>& Shown() const { return m_shown; }
  std::vector<std::string> Texts() const;
  void Clear() { m_shown.clear(); }

 private:
  std::deque<int> m_answers;
  std::vector<MessageBoxRequest> m_shown;
};

}  // namespace ui
