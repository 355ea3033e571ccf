#include "platform/ui/CDialog.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "res/Dialogs.h"
#include "res/Resource.h"

namespace {

TEST(DialogUnits, MapsWithRoundingLikeTheSystem) {
  const ui::DialogBaseUnits units(6, 13);
  EXPECT_EQ(units.MapDialogSize(226, 138), QSize(339, 224));  // 224.25 rounds down
  EXPECT_EQ(units.X(1), 2);                                   // 1.5 rounds up
  EXPECT_EQ(units.Y(4), 7);                                   // 6.5 rounds up
  // Both corners are mapped, so two controls that meet in dialog units meet in pixels.
  EXPECT_EQ(units.MapDialogRect(1, 1, 1, 1).right() + 1, units.MapDialogRect(2, 1, 1, 1).left());
}

TEST(DialogUnits, MeasuredOnTheDialogFont) {
  const ui::DialogBaseUnits units = ui::DialogBaseUnits::ForFont(ui::DialogFont());
  EXPECT_GE(units.cx(), 4);
  EXPECT_LE(units.cx(), 12);
  EXPECT_GE(units.cy(), 8);
  EXPECT_LE(units.cy(), 24);
  EXPECT_EQ(ui::DialogFont().pointSize(), 8);
}

class RecordingDialog : public ui::CDialog {
 public:
  RecordingDialog() : CDialog(res::ServerDialogTemplate()) {}
  int oks = 0, cancels = 0, commands = 0;
  bool endInInit = false;

 protected:
  bool OnInitDialog() override {
    if (endInInit) EndDialog(ui::IDCANCEL);
    return true;
  }
  void OnOK() override { ++oks; }
  void OnCancel() override { ++cancels; }
  void OnCommand(int) override { ++commands; }
};

TEST(CDialog, BuiltFromTheTemplateInDialogUnits) {
  RecordingDialog dialog;
  const ui::DialogBaseUnits& units = dialog.BaseUnits();
  EXPECT_EQ(dialog.size(), units.MapDialogSize(226, 138));
  EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "the window has a fixed size";
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Tralvik"));
  EXPECT_EQ(dialog.GetDlgItem(ui::IDOK)->geometry(), units.MapDialogRect(169, 87, 50, 14));
  EXPECT_EQ(dialog.GetDlgItem(res::IDC_STATUS)->geometry(), units.MapDialogRect(0, 123, 225, 14));
  EXPECT_TRUE(static_cast<QLineEdit*>(dialog.GetDlgItem(res::IDC_STATUS))->isReadOnly());
  EXPECT_EQ(dialog.GetDlgItem(res::IDC_MAPISESSION), nullptr) << "hosted without a surface";

  auto* picture = static_cast<QLabel*>(dialog.GetDlgItem(res::IDC_PICTURE));
  EXPECT_TRUE(picture->isHidden());
  EXPECT_EQ(picture->pixmap().size(), QSize(48, 48));
  EXPECT_EQ(picture->pos(), units.MapDialogRect(174, 42, 32, 30).topLeft());

  const Qt::WindowFlags flags = dialog.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST(CDialog, FirstTabStopHasTheFocusAndTheWindowSitsAtTheCorner) {
  RecordingDialog dialog;
  dialog.Create();
  EXPECT_EQ(dialog.focusWidget(), dialog.GetDlgItem(ui::IDOK));
  EXPECT_EQ(dialog.pos(), QPoint(0, 0));
  EXPECT_TRUE(dialog.isVisible());
}

TEST(CDialog, EnterEscapeAndCloseBoxReachTheHandlers) {
  RecordingDialog dialog;
  dialog.Create();
  QWidget* interval = dialog.GetDlgItem(res::IDC_INTERVAL);
  interval->setFocus();
  QTest::keyClick(interval, Qt::Key_Return);
  EXPECT_EQ(dialog.oks, 1) << "Enter in a field presses the default button";

  dialog.GetDlgItem(res::IDC_KONIEC)->setFocus();
  QTest::keyClick(dialog.GetDlgItem(res::IDC_KONIEC), Qt::Key_Return);
  EXPECT_EQ(dialog.commands, 1) << "Enter on a button presses that button";
  EXPECT_EQ(dialog.oks, 1);

  QTest::keyClick(interval, Qt::Key_Escape);
  EXPECT_EQ(dialog.cancels, 1);

  EXPECT_FALSE(dialog.close()) << "the close box must not close the window by itself";
  EXPECT_EQ(dialog.cancels, 2);
  EXPECT_TRUE(dialog.isVisible());

  dialog.setEnabled(false);
  dialog.close();
  EXPECT_EQ(dialog.cancels, 2) << "a disabled window takes no input";
}

TEST(CDialog, EndedDuringInitialisationReturnsWithoutShowing) {
  RecordingDialog dialog;
  dialog.endInInit = true;
  EXPECT_EQ(dialog.DoModal(), ui::IDCANCEL);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
