// The whole program in a real window with a real tray, driven as a user would: Enter hides the
// window into the tray, a double click on the icon brings it back paused, "Koniec" and Yes end
// the process with status 0. A screenshot of each step is saved under the build directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <filesystem>
#include <optional>
#include <string>

#include "X11Session.h"
#include "platform/ui/DialogUnits.h"
#include "support/EmbeddedSetup.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

xtest::X11Session* g_session = nullptr;

const fs::path kShots = fs::path(TRALVIK_SCREENSHOT_DIR);

// Copies the status line's text as a user would (click, select all, copy) and reads it back.
std::string StatusText(const xtest::Geometry& window, const ui::DialogBaseUnits& units) {
  const QRect status = units.MapDialogRect(0, 123, 225, 14);
  QApplication::clipboard()->clear();
  xtest::Run("xdotool mousemove " + std::to_string(window.x + status.center().x()) + " " +
             std::to_string(window.y + status.center().y()) + " click 1 key ctrl+a key ctrl+c");
  std::string text;
  xtest::WaitFor([&] {
    QCoreApplication::processEvents();
    text = QApplication::clipboard()->text().toStdString();
    return !text.empty();
  }, 5s);
  return text;
}

TEST(RealWindow, EnterHidesDoubleClickRestoresKoniecEnds) {
  ASSERT_NE(g_session, nullptr);
  apptest::EmbeddedSetup setup;
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  xtest::Child program({TRALVIK_PROGRAM}, false);
  // Measured on this display, as the program measures it.
  const ui::DialogBaseUnits units = ui::DialogBaseUnits::ForFont(ui::DialogFont());

  std::optional<long> window;
  ASSERT_TRUE(xtest::WaitFor([&] { return (window = xtest::FindVisibleWindow("Tralvik")).has_value(); }))
      << "the control window did not appear";
  std::optional<xtest::Geometry> shown;
  ASSERT_TRUE(xtest::WaitFor([&] { return (shown = xtest::WindowGeometry(*window)).has_value(); }));
  g_session->Screenshot(kShots / "1-started.png");
  EXPECT_EQ(QSize(shown->width, shown->height), units.MapDialogSize(226, 138))
      << "the window's size follows the dialog units (" << units.cx() << ", " << units.cy() << ")";
  EXPECT_EQ(QPoint(shown->x, shown->y), QPoint(0, 0));
  EXPECT_FALSE(xtest::FindTrayIcon().has_value());
  EXPECT_EQ(StatusText(*shown, units), "Wątek obsługi bazy zastopowany");

  // Enter presses OK: the window hides and the icon appears in the tray.
  xtest::Run("xdotool windowfocus --sync " + std::to_string(*window) + " key Return");
  std::optional<xtest::Geometry> icon;
  ASSERT_TRUE(xtest::WaitFor([&] { return !xtest::FindVisibleWindow("Tralvik").has_value(); }))
      << "Enter did not hide the window";
  ASSERT_TRUE(xtest::WaitFor([&] { return (icon = xtest::FindTrayIcon()).has_value(); }))
      << "no icon in the tray";
  g_session->Screenshot(kShots / "2-in-tray.png");

  // A double click on the icon brings the window back, the service paused.
  xtest::Run("xdotool mousemove " + std::to_string(icon->x + icon->width / 2) + " " +
             std::to_string(icon->y + icon->height / 2) + " click --repeat 2 --delay 80 1");
  ASSERT_TRUE(xtest::WaitFor([&] { return (window = xtest::FindVisibleWindow("Tralvik")).has_value(); }))
      << "the double click did not bring the window back";
  ASSERT_TRUE(xtest::WaitFor([&] { return (shown = xtest::WindowGeometry(*window)).has_value(); }));
  EXPECT_TRUE(xtest::WaitFor([] { return !xtest::FindTrayIcon().has_value(); }, 5s))
      << "the icon stays while the window is shown";
  EXPECT_EQ(StatusText(*shown, units), "Wątek obsługi bazy zastopowany");
  g_session->Screenshot(kShots / "3-restored.png");

  // "Koniec", then Yes in the question.
  const QRect koniec = units.MapDialogRect(166, 7, 53, 18);
  xtest::Run("xdotool mousemove " + std::to_string(shown->x + koniec.center().x()) + " " +
             std::to_string(shown->y + koniec.center().y()) + " click 1");
  std::optional<long> question;
  ASSERT_TRUE(xtest::WaitFor([&] { return (question = xtest::FindVisibleWindow("tralvik")).has_value(); }))
      << "no question before quitting";
  g_session->Screenshot(kShots / "4-question.png");
  // Enter presses the default button, Yes. The box may take a moment to take the focus after it
  // is mapped, so Enter is pressed again, as a user would, until the box goes.
  EXPECT_TRUE(xtest::WaitFor([&] {
    xtest::Run("xdotool windowfocus --sync " + std::to_string(*question) + " key Return; sleep 0.5");
    return !xtest::FindVisibleWindow("tralvik").has_value();
  }, 10s));
  const std::optional<int> status = program.WaitExit(30s);
  g_session->Screenshot(kShots / "5-ended.png");
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // The display comes first: this process measures the dialog font and reads the clipboard on it.
  xtest::X11Session session;
  g_session = &session;
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  int status;
  {
    QApplication application(argc, argv);
    status = RUN_ALL_TESTS();
  }
  g_session = nullptr;
  return status;
}
