// The login that completes a data source's connect string on the second attempt to open it.
//
// Linux ODBC drivers do not prompt, so this dialog asks for the user name and the password in
// their place. The password is masked while typed, cleared from the field as soon as it has been
// read and never logged, shown or stored. GUI thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/odbc/CDatabase.h"

namespace ui {

class LoginDialog : public LoginPrompt {
 public:
  // The owner window of the dialog; may be null.
  explicit LoginDialog(QWidget* owner = nullptr) : m_owner(owner) {}

  // Runs the dialog modally; nullopt when the user cancels it.
  std::optional<DbCredentials> Ask(const std::string& dataSource) override;

  // Object names of the two fields and of the dialog, for whoever drives it.
  static constexpr const char* kDialogName = "loginDialog";
  static constexpr const char* kUserField = "user";
  static constexpr const char* kPasswordField = "password";

 private:
  QPointer<QWidget> m_owner;
};

// Installs a prompt as the one CDatabase uses while it lives, and removes it again.
class ScopedLoginPrompt {
 public:
  explicit ScopedLoginPrompt(LoginPrompt* prompt) { CDatabase::SetLoginPrompt(prompt); }
  ~ScopedLoginPrompt() { CDatabase::SetLoginPrompt(nullptr); }
  ScopedLoginPrompt(const ScopedLoginPrompt&) = delete;
  ScopedLoginPrompt& operator=(const ScopedLoginPrompt&) = delete;
};

}  // namespace ui
