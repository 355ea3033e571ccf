// The whole program in a real window, driven as a user would, on three desktops: an XEmbed tray
// (trayer), a StatusNotifierItem host (xfce4-panel's status tray) and no tray at all (a window
// manager only). Enter hides the window, the desktop's own way back brings it back paused, and
// "Koniec" with Yes ends the process with status 0. A screenshot of each step is saved under the
// build directory.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <filesystem>
#include <fstream>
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

std::string Num(int n) { return std::to_string(n); }

// Copies the status line's text as a user would (click, select all, copy) and reads it back. A
// window that has just come back may not take the keys yet on a loaded machine: then the user
// tries again.
std::string StatusText(const xtest::Geometry& window, const ui::DialogBaseUnits& units) {
  const QRect status = units.MapDialogRect(0, 123, 225, 14);
  std::string text;
  for (int attempt = 0; attempt < 4 && text.empty(); ++attempt) {
    QApplication::clipboard()->clear();
    xtest::Run("xdotool mousemove " + Num(window.x + status.center().x()) + " " +
               Num(window.y + status.center().y()) + " click 1 key ctrl+a key ctrl+c");
    xtest::WaitFor([&] {
      QCoreApplication::processEvents();
      text = QApplication::clipboard()->text().toStdString();
      return !text.empty();
    }, 4s);
  }
  return text;
}

bool SameGeometry(const xtest::Geometry& a, const xtest::Geometry& b) {
  return a.window == b.window && a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The control window once it is shown, and where it is once it stays there. A window manager
// may still be moving it when it is already viewable (openbox animates a window back from
// minimised, from the bottom of the screen up to its place), and a click aimed at a place it has
// not reached yet lands on the desktop; a user waits for it to settle, and so does this.
std::optional<xtest::Geometry> WaitShown() {
  std::optional<xtest::Geometry> shown;
  auto settledSince = std::chrono::steady_clock::now();
  xtest::WaitFor([&] {
    const std::optional<long> window = xtest::FindVisibleWindow("Tralvik");
    const std::optional<xtest::Geometry> now = window ? xtest::WindowGeometry(*window) : std::nullopt;
    if (!now || !shown || !SameGeometry(*now, *shown)) {
      shown = now;
      settledSince = std::chrono::steady_clock::now();
      return false;
    }
    return std::chrono::steady_clock::now() - settledSince >= 500ms;
  }, 30s);
  return shown;
}

bool WaitHidden() {
  return xtest::WaitFor([] { return !xtest::FindVisibleWindow("Tralvik").has_value(); });
}

// Sets the interval to 0 minutes, so that the service, while it runs, takes a new message at
// once, and presses Enter (OK) with real key events.
void TypeIntervalZeroAndEnter(const xtest::Geometry& window, const ui::DialogBaseUnits& units) {
  const QRect interval = units.MapDialogRect(86, 25, 37, 12);
  xtest::Run("xdotool mousemove " + Num(window.x + interval.center().x()) + " " +
             Num(window.y + interval.center().y()) + " click 1 key ctrl+a type 0");
  xtest::Run("xdotool windowfocus --sync " + Num(static_cast<int>(window.window)) + " key Return");
}

// A new message in the program's inbox; the service takes it (stores it and marks it read,
// which moves it out of new/) at its next pass.
fs::path DropMessage(const apptest::EmbeddedSetup& setup, const std::string& name) {
  const fs::path inbox = setup.Dir() / "mail/inbox";
  std::ofstream(inbox / "tmp" / name) << "From: probe@localhost\nTo: tralvik@localhost\nSubject: " << name
                                      << "\nDate: Tue, 15 Dec 2026 10:00:00 +0000\n\nprobe\n";
  fs::rename(inbox / "tmp" / name, inbox / "new" / name);
  return inbox / "new" / name;
}

// The service runs: a message dropped now is taken.
void ExpectServiceRunning(const apptest::EmbeddedSetup& setup) {
  const fs::path message = DropMessage(setup, "running");
  EXPECT_TRUE(xtest::WaitFor([&] { return !fs::exists(message); }, 30s)) << "the service does not run";
}

// The service is paused: with an interval of 0 a running one would take the message at once.
void ExpectServicePaused(const apptest::EmbeddedSetup& setup) {
  const fs::path message = DropMessage(setup, "paused");
  xtest::Run("sleep 2");
  EXPECT_TRUE(fs::exists(message)) << "the service went on after the window came back";
}

// "Koniec", then Yes in the question; the program ends with status 0.
void QuitWithKoniec(xtest::Child& program, const xtest::Geometry& shown, const ui::DialogBaseUnits& units,
                    const std::string& shotPrefix) {
  const QRect koniec = units.MapDialogRect(166, 7, 53, 18);
  xtest::Run("xdotool mousemove " + Num(shown.x + koniec.center().x()) + " " +
             Num(shown.y + koniec.center().y()) + " click 1");
  std::optional<long> question;
  ASSERT_TRUE(xtest::WaitFor([&] { return (question = xtest::FindVisibleWindow("tralvik")).has_value(); }))
      << "no question before quitting";
  g_session->Screenshot(kShots / (shotPrefix + "-question.png"));
  // Enter presses the default button, Yes. The box may take a moment to take the focus after it
  // is mapped, so Enter is pressed again, as a user would, until the box goes.
  EXPECT_TRUE(xtest::WaitFor([&] {
    xtest::Run("xdotool windowfocus --sync " + Num(static_cast<int>(*question)) + " key Return; sleep 0.5");
    return !xtest::FindVisibleWindow("tralvik").has_value();
  }, 10s));
  const std::optional<int> status = program.WaitExit(30s);
  g_session->Screenshot(kShots / (shotPrefix + "-ended.png"));
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  EXPECT_EQ(*status, 0);
}

TEST(RealWindow, EnterHidesDoubleClickRestoresKoniecEnds) {
  ASSERT_NE(g_session, nullptr);
  xtest::Trayer tray;
  apptest::EmbeddedSetup setup;
  xtest::Child program({TRALVIK_PROGRAM}, false);
  // Measured on this display, as the program measures it.
  const ui::DialogBaseUnits units = ui::DialogBaseUnits::ForFont(ui::DialogFont());

  std::optional<xtest::Geometry> shown = WaitShown();
  ASSERT_TRUE(shown) << "the control window did not appear";
  g_session->Screenshot(kShots / "1-started.png");
  EXPECT_EQ(QSize(shown->width, shown->height), units.MapDialogSize(226, 138))
      << "the window's size follows the dialog units (" << units.cx() << ", " << units.cy() << ")";
  EXPECT_EQ(QPoint(shown->x, shown->y), QPoint(0, 0));
  EXPECT_FALSE(xtest::FindTrayIcon().has_value());
  EXPECT_EQ(StatusText(*shown, units), "Wątek obsługi bazy zastopowany");

  // Enter presses OK: the window hides and the icon appears in the tray.
  xtest::Run("xdotool windowfocus --sync " + Num(static_cast<int>(shown->window)) + " key Return");
  std::optional<xtest::Geometry> icon;
  ASSERT_TRUE(WaitHidden()) << "Enter did not hide the window";
  ASSERT_TRUE(xtest::WaitFor([&] { return (icon = xtest::FindTrayIcon()).has_value(); }))
      << "no icon in the tray";
  g_session->Screenshot(kShots / "2-in-tray.png");

  // A double click on the icon brings the window back, the service paused.
  xtest::Run("xdotool mousemove " + Num(icon->x + icon->width / 2) + " " + Num(icon->y + icon->height / 2) +
             " click --repeat 2 --delay 80 1");
  ASSERT_TRUE(shown = WaitShown()) << "the double click did not bring the window back";
  EXPECT_TRUE(xtest::WaitFor([] { return !xtest::FindTrayIcon().has_value(); }, 5s))
      << "the icon stays while the window is shown";
  EXPECT_EQ(StatusText(*shown, units), "Wątek obsługi bazy zastopowany");
  g_session->Screenshot(kShots / "3-restored.png");

  QuitWithKoniec(program, *shown, units, "4");
}

// On a StatusNotifierItem host the panel draws the icon and reports a click on it as an
// activation, never as a double click: one click brings the window back.
TEST(RealWindow, StatusNotifierHostClickRestoresPaused) {
  ASSERT_NE(g_session, nullptr);
  xtest::StatusNotifierPanel panel;
  apptest::EmbeddedSetup setup;
  xtest::Child program({TRALVIK_PROGRAM}, false);
  const ui::DialogBaseUnits units = ui::DialogBaseUnits::ForFont(ui::DialogFont());
  const fs::path scratchShot = setup.Dir() / "panel.png";

  std::optional<xtest::Geometry> shown = WaitShown();
  ASSERT_TRUE(shown) << "the control window did not appear";
  EXPECT_FALSE(panel.FindIcon(scratchShot).has_value()) << "an icon before the window hid";
  g_session->Screenshot(kShots / "sni-1-started.png");

  TypeIntervalZeroAndEnter(*shown, units);
  ASSERT_TRUE(WaitHidden()) << "Enter did not hide the window";
  std::optional<xtest::Geometry> icon;
  ASSERT_TRUE(xtest::WaitFor([&] { return (icon = panel.FindIcon(scratchShot)).has_value(); }, 30s))
      << "no icon in the panel's status tray";
  g_session->Screenshot(kShots / "sni-2-in-tray.png");
  ExpectServiceRunning(setup);

  xtest::Run("xdotool mousemove " + Num(icon->x + icon->width / 2) + " " + Num(icon->y + icon->height / 2) +
             " click 1");
  ASSERT_TRUE(shown = WaitShown()) << "the click on the icon did not bring the window back";
  EXPECT_TRUE(xtest::WaitFor([&] { return !panel.FindIcon(scratchShot).has_value(); }, 10s))
      << "the icon stays while the window is shown";
  EXPECT_EQ(StatusText(*shown, units), "Wątek obsługi bazy zastopowany");
  g_session->Screenshot(kShots / "sni-3-restored.png");
  ExpectServicePaused(setup);

  QuitWithKoniec(program, *shown, units, "sni-4");
}

// Without a tray the window minimises instead of hiding into nothing, and comes back from the
// taskbar (here the activation a taskbar asks the window manager for) as from the tray.
TEST(RealWindow, NoTrayEnterMinimisesActivationRestoresPaused) {
  ASSERT_NE(g_session, nullptr);
  xtest::WindowManager windowManager;
  apptest::EmbeddedSetup setup;
  xtest::Child program({TRALVIK_PROGRAM}, false);
  const ui::DialogBaseUnits units = ui::DialogBaseUnits::ForFont(ui::DialogFont());

  std::optional<xtest::Geometry> shown = WaitShown();
  ASSERT_TRUE(shown) << "the control window did not appear";
  const long window = shown->window;
  g_session->Screenshot(kShots / "notray-1-started.png");

  TypeIntervalZeroAndEnter(*shown, units);
  ASSERT_TRUE(WaitHidden()) << "Enter did not take the window off the screen";
  EXPECT_TRUE(xtest::WaitFor([&] {
    return xtest::Run("xprop -id " + Num(static_cast<int>(window)) + " WM_STATE").out.find("Iconic") !=
           std::string::npos;
  }, 10s)) << "the window is not minimised";
  g_session->Screenshot(kShots / "notray-2-minimised.png");
  ExpectServiceRunning(setup);

  xtest::Run("xdotool windowactivate --sync " + Num(static_cast<int>(window)));
  ASSERT_TRUE(shown = WaitShown()) << "the window did not come back";
  // Back with the input focus, before anything is clicked in it.
  EXPECT_EQ(xtest::Run("xdotool getwindowfocus").out, Num(static_cast<int>(window)) + "\n");
  EXPECT_EQ(StatusText(*shown, units), "Wątek obsługi bazy zastopowany");
  g_session->Screenshot(kShots / "notray-3-restored.png");
  ExpectServicePaused(setup);

  QuitWithKoniec(program, *shown, units, "notray-4");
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
