#include "platform/ui/LoginDialog.h"

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include "support/ModalDriver.h"

namespace {

const QString kDialog = QString::fromLatin1(ui::LoginDialog::kDialogName);

QLineEdit* Field(QWidget* dialog, const char* name) {
  return dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
}

void Press(QWidget* dialog, QDialogButtonBox::StandardButton which) {
  dialog->findChild<QDialogButtonBox*>()->button(which)->click();
}

TEST(LoginDialog, OkGivesTheTypedUserAndPassword) {
  bool masked = false;
  qttest::WhenModalShown(kDialog, [&](QWidget* dialog) {
    masked = Field(dialog, ui::LoginDialog::kPasswordField)->echoMode() == QLineEdit::Password;
    Field(dialog, ui::LoginDialog::kUserField)->setText(QStringLiteral("operator"));
    Field(dialog, ui::LoginDialog::kPasswordField)->setText(QStringLiteral("s3cret;PWD=x"));
    Press(dialog, QDialogButtonBox::Ok);
  });
  ui::LoginDialog prompt;
  const std::optional<DbCredentials> credentials = prompt.Ask("Ostrenda");
  ASSERT_TRUE(credentials.has_value());
  EXPECT_EQ(credentials->user, "operator");
  EXPECT_EQ(credentials->password, "s3cret;PWD=x");
  EXPECT_TRUE(masked) << "the password must be masked while typed";
}

TEST(LoginDialog, CancelGivesNothing) {
  qttest::WhenModalShown(kDialog, [](QWidget* dialog) {
    Field(dialog, ui::LoginDialog::kUserField)->setText(QStringLiteral("operator"));
    Press(dialog, QDialogButtonBox::Cancel);
  });
  ui::LoginDialog prompt;
  EXPECT_FALSE(prompt.Ask("Ostrenda").has_value());
}

}  // namespace
