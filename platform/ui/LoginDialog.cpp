#include "platform/ui/LoginDialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/ui/DialogUnits.h"

namespace ui {

std::optional<DbCredentials> LoginDialog::Ask(const std::string& dataSource) {
  QDialog dialog(m_owner);
  dialog.setObjectName(QString::fromLatin1(kDialogName));
  dialog.setWindowTitle(QStringLiteral("Logowanie do bazy danych"));
  dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
  dialog.setFont(DialogFont());

  auto* source = new QLabel(QString::fromStdString(dataSource), &dialog);
  source->setTextFormat(Qt::PlainText);
  auto* user = new QLineEdit(&dialog);
  user->setObjectName(QString::fromLatin1(kUserField));
  auto* password = new QLineEdit(&dialog);
  password->setObjectName(QString::fromLatin1(kPasswordField));
  password->setEchoMode(QLineEdit::Password);
  // Keeps the typed password out of the clipboard and out of any input-method history.
  password->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
  password->setContextMenuPolicy(Qt::NoContextMenu);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Źródło danych:"), source);
  form->addRow(QStringLiteral("Użytkownik:"), user);
  form->addRow(QStringLiteral("Hasło:"), password);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addWidget(buttons);

  const bool accepted = dialog.exec() == QDialog::Accepted;
  std::optional<DbCredentials> credentials;
  if (accepted) credentials = DbCredentials{user->text().toStdString(), password->text().toStdString()};
  password->clear();
  return credentials;
}

}  // namespace ui
