// The settings' validation on the control window, as one table: what the user typed, the message
// (if any), the field that gets the focus back and what the members hold afterwards.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <string>

#include "app/CServerDlg.h"
#include "platform/ui/MessageBox.h"
#include "res/Resource.h"
#include "support/EmbeddedSetup.h"

namespace {

const char kNotInteger[] = "Please enter an integer.";
const char kRetryRange[] = "Please enter an integer between 1 and 20.";
const char kIntervalRange[] = "Please enter an integer between 0 and 1000.";

struct Case {
  std::string retries;
  std::string interval;
  const char* message;  // nullptr: accepted
  int focus;            // the refused field
  int heldRetries;      // the members afterwards, starting from 1 and 20
  int heldInterval;
  const char* fault;
};

const std::string k31 = "1" + std::string(29, ' ') + "x";  // 31 characters: the x is read
const std::string k32 = "1" + std::string(30, ' ') + "x";  // 32: the x is past what is read

TEST(Validation, TableOfFieldsMessagesFocusAndMembers) {
  const Case cases[] = {
      {"1", "0", nullptr, 0, 1, 0, "lowest values accepted"},
      {"20", "1000", nullptr, 0, 20, 1000, "highest values accepted"},
      {" 7\t", "  15 ", nullptr, 0, 7, 15, "blanks around the numbers"},
      {"+3", "007", nullptr, 0, 3, 7, "a plus sign and leading zeros"},
      {"", "20", kNotInteger, res::IDC_RETRIES, 1, 20, "empty field"},
      {"abc", "20", kNotInteger, res::IDC_RETRIES, 1, 20, "letters"},
      {"1.5", "20", kNotInteger, res::IDC_RETRIES, 1, 20, "decimal point"},
      {"1 2", "20", kNotInteger, res::IDC_RETRIES, 1, 20, "a second number"},
      {"1", "+0", kNotInteger, res::IDC_INTERVAL, 1, 20, "zero typed with a sign"},
      {"1", "-0", kNotInteger, res::IDC_INTERVAL, 1, 20, "zero typed with a sign"},
      {"0", "20", kRetryRange, res::IDC_RETRIES, 1, 20, "retry count below its range is not stored"},
      {"21", "20", kRetryRange, res::IDC_RETRIES, 1, 20, "retry count above its range"},
      {"-5", "20", kRetryRange, res::IDC_RETRIES, 1, 20, "negative retry count, signed comparison"},
      {"5", "1001", kIntervalRange, res::IDC_INTERVAL, 5, 20,
       "interval above its range; the retry count before it is already stored"},
      {"5", "-1", kIntervalRange, res::IDC_INTERVAL, 5, 20, "interval below its range"},
      {"4294967297", "20", kRetryRange, res::IDC_RETRIES, 1, 20, "a huge number never wraps to 1"},
      {"x", "y", kNotInteger, res::IDC_RETRIES, 1, 20, "both bad: only the retry count is reported"},
      {"0", "5000", kRetryRange, res::IDC_RETRIES, 1, 20, "both out of range: retry count first"},
      {k31, "20", kNotInteger, res::IDC_RETRIES, 1, 20, "31st character is read"},
      {k32, "20", nullptr, 0, 1, 20, "characters after the 31st are not read"},
  };

  apptest::EmbeddedSetup setup;
  ui::MessageBoxAnswers boxes;
  CServerDlg dlg;
  ASSERT_TRUE(dlg.Create());
  ASSERT_TRUE(boxes.Shown().empty()) << "start-up must succeed on the embedded set-up";
  auto* retries = static_cast<QLineEdit*>(dlg.GetDlgItem(res::IDC_RETRIES));
  auto* interval = static_cast<QLineEdit*>(dlg.GetDlgItem(res::IDC_INTERVAL));
  EXPECT_EQ(retries->text(), QStringLiteral("1"));
  EXPECT_EQ(interval->text(), QStringLiteral("20"));

  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Every row starts from the defaults in the members.
    retries->setText(QStringLiteral("1"));
    interval->setText(QStringLiteral("20"));
    ASSERT_TRUE(dlg.ReadSettings());
    dlg.GetDlgItem(ui::IDOK)->setFocus();
    boxes.Clear();

    retries->setText(QString::fromStdString(c.retries));
    interval->setText(QString::fromStdString(c.interval));
    const bool accepted = dlg.ReadSettings();
    EXPECT_EQ(accepted, c.message == nullptr);
    EXPECT_EQ(dlg.Retries(), c.heldRetries);
    EXPECT_EQ(dlg.Interval(), c.heldInterval);
    if (!c.message) {
      EXPECT_TRUE(boxes.Shown().empty());
      continue;
    }
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown()[0].text, c.message);
    EXPECT_EQ(boxes.Shown()[0].type, ui::MB_OK | ui::MB_ICONEXCLAMATION);
    auto* refused = static_cast<QLineEdit*>(dlg.GetDlgItem(c.focus));
    EXPECT_EQ(dlg.focusWidget(), refused);
    EXPECT_EQ(refused->selectedText(), refused->text()) << "the whole text is selected";
    // The fields stay as the user left them.
    EXPECT_EQ(retries->text().toStdString(), c.retries);
    EXPECT_EQ(interval->text().toStdString(), c.interval);
  }
}

// A Cancel after a refused range puts the last accepted values back into the fields.
TEST(Validation, CancelAfterARefusedRangeShowsTheAcceptedValues) {
  apptest::EmbeddedSetup setup;
  ui::MessageBoxAnswers boxes;
  CServerDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto* retries = static_cast<QLineEdit*>(dlg.GetDlgItem(res::IDC_RETRIES));
  retries->setText(QStringLiteral("0"));
  EXPECT_FALSE(dlg.ReadSettings());
  dlg.UpdateData(false);
  EXPECT_EQ(retries->text(), QStringLiteral("1"));
}

TEST(Settings, HourListAndDefaults) {
  apptest::EmbeddedSetup setup;
  ui::MessageBoxAnswers boxes;
  CServerDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto* hour = static_cast<QComboBox*>(dlg.GetDlgItem(res::IDC_HOUR));
  ASSERT_EQ(hour->count(), 24);
  EXPECT_EQ(hour->itemText(0), QStringLiteral("1:00"));
  EXPECT_EQ(hour->itemText(9), QStringLiteral("10:00"));
  EXPECT_EQ(hour->itemText(23), QStringLiteral("24:00"));
  EXPECT_EQ(hour->currentIndex(), 23);
  EXPECT_FALSE(hour->isEditable());
  EXPECT_EQ(static_cast<QLineEdit*>(dlg.GetDlgItem(res::IDC_STATUS))->text(),
            QStringLiteral("Wątek obsługi bazy zastopowany"));
  EXPECT_EQ(dlg.Retries(), 1);
  EXPECT_EQ(dlg.Interval(), 20);
}

}  // namespace
