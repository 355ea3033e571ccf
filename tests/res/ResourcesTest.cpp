#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "res/Dialogs.h"
#include "res/Images.h"
#include "res/Resource.h"
#include "res/Strings.h"

namespace {

TEST(StringTable, HoldsEveryTextWordForWord) {
  const std::pair<unsigned, const char*> rows[] = {
      {101, "&O programie..."},
      {102, "Nie udało się zalogować do MAPI"},
      {103, "Czy jesteś pewien, że chcesz zamknąć Tralvik?"},
      {104, "Nie udało się zalogować do bazy danych"},
      {105, "DSN=Ostrenda;"},
      {106, "Poczekaj, aż wątek obsługi bazy zostanie zastopowany..."},
      {107, "Wątek obsługi bazy zastopowany"},
      {108, "Wątek obsługi bazy wystartowany"},
      {109, "FAX"},
      {110, "MAIL"},
      {111, "CMD"},
      {112, "TEMP"},
      {61712, "Please enter an integer."},
      {61714, "Please enter an integer between %1 and %2."},
  };
  for (const auto& [id, text] : rows) EXPECT_EQ(res::LoadString(id), text) << id;
  EXPECT_EQ(res::LoadString(113), "") << "an unknown identifier gives an empty text";
}

TEST(DialogTemplates, ControlWindowAndAboutBox) {
  const ui::DialogTemplate& server = res::ServerDialogTemplate();
  EXPECT_EQ(server.id, 102u);
  EXPECT_EQ(server.caption, "Tralvik");
  EXPECT_EQ(std::tie(server.x, server.y, server.cx, server.cy), std::make_tuple(0, 0, 226, 138));
  EXPECT_TRUE(server.style & ui::kTopMost);
  std::set<int> ids;
  for (const ui::DialogItem& item : server.items) ids.insert(item.id);
  EXPECT_EQ(ids, (std::set<int>{-1, 1, 2, 1000, 1001, 1002, 1003, 1005, 1006, 1007, 1008}));
  // Tab order: OK first, the status line last but for the hidden picture.
  EXPECT_EQ(server.items.front().id, ui::IDOK);
  EXPECT_EQ(server.items.back().id, res::IDC_PICTURE);

  const ui::DialogTemplate& about = res::AboutDialogTemplate();
  EXPECT_EQ(about.id, 100u);
  EXPECT_EQ(about.caption, "O porogramie...");
  EXPECT_EQ(std::tie(about.cx, about.cy), std::make_tuple(217, 55));
  bool hasVersion = false;
  for (const ui::DialogItem& item : about.items) hasVersion |= item.text == "Tralvik Wersja 1.0";
  EXPECT_TRUE(hasVersion);
}

int ColourCount(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
  return static_cast<int>(colours.size());
}

bool IsYellow(QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80; }
bool IsGreen(QRgb c) { return qRed(c) < 80 && qGreen(c) > 100 && qBlue(c) < 80; }
bool IsRed(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }
bool IsWhite(QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; }
bool IsGrey(QRgb c) { return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c) && qRed(c) > 120 && qRed(c) < 230; }

TEST(Images, ProgramIconIsTwoSquaresYellowInFrontOfGreen) {
  const QIcon icon = res::ProgramIcon();
  for (const int size : {32, 16}) {
    const QImage image = icon.pixmap(size, size).toImage();
    ASSERT_EQ(image.size(), QSize(size, size));
    EXPECT_LE(ColourCount(image), 16);
    // Green shows where only the back square is, yellow where they overlap (it is in front).
    EXPECT_TRUE(IsGreen(image.pixel(size / 8 + 2, size / 8 + 2))) << size;
    EXPECT_TRUE(IsYellow(image.pixel(size / 2, size / 2))) << size;
    EXPECT_TRUE(IsYellow(image.pixel(size * 7 / 8 - 1, size * 7 / 8 - 1))) << size;
  }
}

TEST(Images, StopSignIsRedWithWhiteTextOnGrey) {
  const QImage image = res::LoadImage(res::IDB_STOP).toImage();
  ASSERT_EQ(image.size(), QSize(48, 48));
  EXPECT_LE(ColourCount(image), 16);
  EXPECT_TRUE(IsGrey(image.pixel(0, 0)));
  EXPECT_TRUE(IsRed(image.pixel(24, 8)));
  int white = 0;
  for (int x = 8; x < 40; ++x)
    for (int y = 18; y < 30; ++y) white += IsWhite(image.pixel(x, y));
  EXPECT_GT(white, 20) << "the word Stop in white across the middle";
}

}  // namespace
