#include "platform/ui/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include "res/Strings.h"
#include "support/ModalDriver.h"

namespace {

TEST(MessageBox, CaptionIsTheProgramNameWithoutExtension) {
  const std::string expected =
      QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
  EXPECT_EQ(ui::MessageBoxCaption(), expected);
  EXPECT_EQ(ui::MessageBoxCaption().find('/'), std::string::npos);
}

TEST(MessageBox, ExclamationIconUnlessOneIsNamed) {
  ui::MessageBoxAnswers boxes;
  ui::AfxMessageBox("a", ui::MB_OK);
  ui::AfxMessageBox("b", ui::MB_YESNO);
  ui::AfxMessageBox("c", ui::MB_OKCANCEL);
  ui::AfxMessageBox("d", ui::MB_OK | ui::MB_ICONHAND);
  ASSERT_EQ(boxes.Shown().size(), 4u);
  EXPECT_EQ(boxes.Shown()[0].type, ui::MB_OK | ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes.Shown()[1].type, ui::MB_YESNO | ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes.Shown()[2].type, ui::MB_OKCANCEL | ui::MB_ICONEXCLAMATION);
  EXPECT_EQ(boxes.Shown()[3].type, ui::MB_OK | ui::MB_ICONHAND);
  EXPECT_EQ(boxes.Shown()[0].caption, ui::MessageBoxCaption());
}

TEST(MessageBox, AnswersGivenInAdvanceThenTheDefaultButton) {
  ui::MessageBoxAnswers boxes;
  boxes.Answer(ui::IDNO);
  EXPECT_EQ(ui::AfxMessageBox(res::IDS_CONFIRM_QUIT, ui::MB_YESNO), ui::IDNO);
  EXPECT_EQ(ui::AfxMessageBox(res::IDS_CONFIRM_QUIT, ui::MB_YESNO), ui::IDYES);
  EXPECT_EQ(ui::AfxMessageBox(res::IDS_MAPI_LOGON_FAILED), ui::IDOK);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Czy jesteś pewien, że chcesz zamknąć Tralvik?",
                                                     "Czy jesteś pewien, że chcesz zamknąć Tralvik?",
                                                     "Nie udało się zalogować do MAPI"}));
}

// The real box, without the hook: a warning icon, the program's caption, and Yes/No buttons
// whose answer comes back as IDYES or IDNO.
TEST(MessageBox, RealBoxShowsCaptionIconAndButtons) {
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  qttest::WhenModalShown({}, [&](QWidget* widget) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    icon = box->icon();
    box->button(QMessageBox::No)->click();
  });
  EXPECT_EQ(ui::AfxMessageBox(res::IDS_CONFIRM_QUIT, ui::MB_YESNO), ui::IDNO);
  EXPECT_EQ(title.toStdString(), ui::MessageBoxCaption());
  EXPECT_EQ(text.toStdString(), "Czy jesteś pewien, że chcesz zamknąć Tralvik?");
  EXPECT_EQ(icon, QMessageBox::Warning);
}

}  // namespace
