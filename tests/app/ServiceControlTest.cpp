// The control window's states (Fresh, Resident, Waiting, Paused) and every transition between
// them, as one table of steps, with a pass that the test holds and releases to make the service
// thread busy on demand.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "app/CServerDlg.h"
#include "platform/tone/RecordingToneDevice.h"
#include "platform/ui/MessageBox.h"
#include "res/Resource.h"
#include "service/CServiceParams.h"
#include "service/ServiceThread.h"
#include "support/EmbeddedSetup.h"
#include "support/Pump.h"
#include "support/StandInTrayHost.h"

namespace {

using namespace std::chrono_literals;

// The outgoing pass of the test: returns at once unless held.
class HeldPass {
 public:
  void operator()() {
    std::unique_lock lock(m_mutex);
    ++m_entered;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_held; });
  }
  void Hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
  }
  void Release() {
    std::lock_guard lock(m_mutex);
    m_held = false;
    m_changed.notify_all();
  }
  int Entered() {
    std::lock_guard lock(m_mutex);
    return m_entered;
  }

 private:
  std::mutex m_mutex;  // guards m_held and m_entered
  std::condition_variable m_changed;
  bool m_held = false;
  int m_entered = 0;
};

enum class Thread { NotStarted, Running, Busy, Paused };

struct View {
  bool shown;
  bool enabled;
  std::string status;
  bool icon;
  Thread thread;
  bool operator==(const View&) const = default;
};

std::ostream& operator<<(std::ostream& out, const View& v) {
  static const char* kThread[] = {"not started", "running", "busy", "paused"};
  return out << (v.shown ? "shown" : "hidden") << ", " << (v.enabled ? "enabled" : "disabled") << ", \""
             << v.status << "\", " << (v.icon ? "icon" : "no icon") << ", thread "
             << kThread[static_cast<int>(v.thread)];
}

const char k106[] = "Poczekaj, aż wątek obsługi bazy zostanie zastopowany...";
const char k107[] = "Wątek obsługi bazy zastopowany";

class ServiceControl : public ::testing::Test {
 protected:
  void SetUp() override {
    m_overrides.outgoing = std::ref(m_pass);
    service::SetPassesForTesting(&m_overrides);
    // An interval of 1 then lasts 100 ms, the default 20 two seconds.
    service::SetMinuteForTesting(100ms);
  }
  void TearDown() override {
    m_pass.Release();
    service::SetPassesForTesting(nullptr);
    service::SetMinuteForTesting(0ms);
  }

  QLineEdit* Edit(CServerDlg& dlg, int id) { return static_cast<QLineEdit*>(dlg.GetDlgItem(id)); }

  Thread ThreadState(CServerDlg& dlg) {
    const CServiceParams* params = dlg.Params();
    if (!dlg.IsServiceStarted()) return Thread::NotStarted;
    // Unpaused, the thread runs whether it sleeps or is in a pass: with short intervals a pass
    // may be under way at any moment, so only a pause makes the pass visible (as Busy).
    if (!params->m_gate.IsPauseRequested()) return Thread::Running;
    if (params->m_bBusy) return Thread::Busy;
    // A pause takes effect at the thread's next safe point, which comes at once for an idle one.
    qttest::PumpUntil([&] { return params->m_gate.IsHeld(); }, 3s);
    return params->m_gate.IsHeld() ? Thread::Paused : Thread::Running;
  }

  View Look(CServerDlg& dlg) {
    return View{dlg.isVisible(), dlg.isEnabled(), Edit(dlg, res::IDC_STATUS)->text().toStdString(),
                dlg.IsInTray() && dlg.TrayIcon() && dlg.TrayIcon()->isVisible(), ThreadState(dlg)};
  }

  void DoubleClick(CServerDlg& dlg) { emit dlg.TrayIcon()->activated(QSystemTrayIcon::DoubleClick); }

  void WaitAsleep(CServerDlg& dlg) {
    ASSERT_TRUE(qttest::PumpUntil([&] { return !dlg.Params()->m_bBusy; }, 5s));
  }

  HeldPass m_pass;
  service::PassOverride m_overrides;
  RecordingToneDevice m_tones;
  // An XEmbed tray unless a test makes it another.
  apptest::StandInTrayHost m_tray{apptest::StandInTrayHost::Kind::XEmbed};
};

struct Step {
  const char* name;
  std::function<void(CServerDlg&)> action;
  View expected;
};

TEST_F(ServiceControl, StatesAndTransitions) {
  apptest::EmbeddedSetup setup;
  ui::MessageBoxAnswers boxes;
  CServerDlg dlg;
  ASSERT_TRUE(dlg.Create());
  auto* hour = static_cast<QComboBox*>(dlg.GetDlgItem(res::IDC_HOUR));
  auto* picture = static_cast<QLabel*>(dlg.GetDlgItem(res::IDC_PICTURE));
  auto record = [&] {
    const CServiceParams* p = dlg.Params();
    return std::make_tuple(p->m_nCleanHour.load(), p->m_nInterval.load(), p->m_nRetries.load());
  };

  const Step steps[] = {
      {"Fresh", [](CServerDlg&) {}, {true, true, k107, false, Thread::NotStarted}},

      {"Fresh, Koniec answered No: no change, nothing started",
       [&](CServerDlg& d) {
         boxes.Answer(ui::IDNO);
         d.OnKoniec();
         EXPECT_EQ(boxes.Shown().size(), 1u);
         EXPECT_FALSE(d.IsEnded());
         boxes.Clear();
       },
       {true, true, k107, false, Thread::NotStarted}},

      {"Fresh, Cancel: the service starts with the stored settings",
       [&](CServerDlg& d) {
         d.OnCancel();
         EXPECT_EQ(record(), std::make_tuple(24, 20, 1));
         EXPECT_TRUE(qttest::PumpUntil([&] { return m_tones.Count(600) >= 1; }, 5s));
         WaitAsleep(d);
         // On an XEmbed tray only a double click counts.
         emit d.TrayIcon()->activated(QSystemTrayIcon::Trigger);
         emit d.TrayIcon()->activated(QSystemTrayIcon::Context);
         emit d.TrayIcon()->activated(QSystemTrayIcon::MiddleClick);
       },
       {false, true, k107, true, Thread::Running}},

      {"Resident, double click while asleep: Paused at once, no blinking",
       [&](CServerDlg& d) {
         DoubleClick(d);
         EXPECT_FALSE(d.IsWaitingForService());
         EXPECT_TRUE(picture->isHidden());
       },
       {true, true, k107, false, Thread::Paused}},

      {"Paused, OK refused by validation: no change",
       [&](CServerDlg& d) {
         Edit(d, res::IDC_RETRIES)->setText(QStringLiteral("21"));
         d.OnOK();
         EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter an integer between 1 and 20."});
         EXPECT_EQ(record(), std::make_tuple(24, 20, 1));
         boxes.Clear();
       },
       {true, true, k107, false, Thread::Paused}},

      {"Paused, OK accepted: new settings in the record, the thread resumed",
       [&](CServerDlg& d) {
         Edit(d, res::IDC_RETRIES)->setText(QStringLiteral("3"));
         Edit(d, res::IDC_INTERVAL)->setText(QStringLiteral("1"));
         hour->setCurrentIndex(4);
         d.OnOK();
         EXPECT_EQ(record(), std::make_tuple(5, 1, 3));
       },
       {false, true, k107, true, Thread::Running}},

      {"Resident, double click during a pass: Waiting, the stop sign blinks",
       [&](CServerDlg& d) {
         const int before = m_pass.Entered();
         m_pass.Hold();
         ASSERT_TRUE(qttest::PumpUntil([&] { return m_pass.Entered() > before; }, 5s));
         DoubleClick(d);
         EXPECT_TRUE(d.IsWaitingForService());
         EXPECT_TRUE(picture->isVisible()) << "shown first";
         qttest::PumpFor(750ms);
         EXPECT_TRUE(picture->isHidden()) << "then hidden after 500 ms";
         qttest::PumpFor(500ms);
         EXPECT_TRUE(picture->isVisible()) << "then shown again";
         // The handlers do nothing while the thread is busy.
         d.OnOK();
         d.OnCancel();
         d.OnKoniec();
         EXPECT_TRUE(boxes.Shown().empty());
         EXPECT_FALSE(d.IsEnded());
       },
       {true, false, k106, false, Thread::Busy}},

      {"Waiting, the pass ends: Paused",
       [&](CServerDlg& d) {
         m_pass.Release();
         EXPECT_TRUE(qttest::PumpUntil([&] { return !d.IsWaitingForService(); }, 3s));
         EXPECT_TRUE(picture->isHidden());
       },
       {true, true, k107, false, Thread::Paused}},

      {"Paused, Cancel: the record keeps its settings",
       [&](CServerDlg& d) {
         Edit(d, res::IDC_INTERVAL)->setText(QStringLiteral("999"));
         hour->setCurrentIndex(0);
         d.OnCancel();
         EXPECT_EQ(Edit(d, res::IDC_INTERVAL)->text(), QStringLiteral("1")) << "members back in the fields";
         EXPECT_EQ(record(), std::make_tuple(5, 1, 3));
         WaitAsleep(d);
       },
       {false, true, k107, true, Thread::Running}},

      {"Resident, double click: Paused once any pass under way has ended",
       [&](CServerDlg& d) {
         // With an interval of 100 ms a pass may begin at the moment of the click.
         DoubleClick(d);
         EXPECT_TRUE(qttest::PumpUntil([&] { return !d.IsWaitingForService(); }, 5s));
       },
       {true, true, k107, false, Thread::Paused}},

      {"Paused, Koniec answered No: no change",
       [&](CServerDlg& d) {
         boxes.Answer(ui::IDNO);
         d.OnKoniec();
         EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Czy jesteś pewien, że chcesz zamknąć Tralvik?"});
         EXPECT_EQ(boxes.Shown()[0].type, ui::MB_YESNO | ui::MB_ICONEXCLAMATION);
         EXPECT_FALSE(d.IsEnded());
         boxes.Clear();
       },
       {true, true, k107, false, Thread::Paused}},

      {"Paused, Koniec answered Yes: the modal run ends with 1006",
       [&](CServerDlg& d) {
         boxes.Answer(ui::IDYES);
         d.OnKoniec();
         EXPECT_TRUE(d.IsEnded());
         EXPECT_EQ(d.GetResult(), res::IDC_KONIEC);
       },
       {false, true, k107, false, Thread::Paused}},
  };

  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.action(dlg);
    EXPECT_EQ(Look(dlg), step.expected);
  }

  // Every tone was the 600 Hz, 100 ms tone of a cycle's start, one per pass at least.
  const std::vector<RecordedTone> tones = m_tones.Tones();
  EXPECT_GE(static_cast<int>(tones.size()), m_pass.Entered());
  for (const RecordedTone& tone : tones) EXPECT_EQ(tone, (RecordedTone{600, 100}));
}

// Program end: the thread, paused in its sleep, is stopped and joined before the record and the
// connection go; with the stop flag up it runs no pass after that.
TEST_F(ServiceControl, ProgramEndStopsAndJoinsTheThread) {
  apptest::EmbeddedSetup setup;
  ui::MessageBoxAnswers boxes;
  int entered = 0;
  {
    CServerDlg dlg;
    ASSERT_TRUE(dlg.Create());
    dlg.OnCancel();
    ASSERT_TRUE(qttest::PumpUntil([&] { return m_pass.Entered() >= 1; }, 5s));
    WaitAsleep(dlg);
    DoubleClick(dlg);
    entered = m_pass.Entered();
    boxes.Answer(ui::IDYES);
    dlg.OnKoniec();
    ASSERT_TRUE(dlg.IsEnded());
  }  // the destructor returns only once the thread has ended
  EXPECT_EQ(m_pass.Entered(), entered);
}

}  // namespace

namespace {

using Kind = apptest::StandInTrayHost::Kind;

struct WayBack {
  const char* name;
  Kind tray;
  // What the user does to bring the window back; Trigger is a single click on an XEmbed tray and
  // the host's activation on a StatusNotifierItem host.
  std::function<void(CServerDlg&)> bringBack;
};

void PrintTo(const WayBack& w, std::ostream* out) { *out << w.name; }

class TrayKinds : public ServiceControl, public ::testing::WithParamInterface<WayBack> {};

INSTANTIATE_TEST_SUITE_P(
    WayBack, TrayKinds,
    ::testing::Values(
        WayBack{"XEmbedDoubleClick", Kind::XEmbed,
                [](CServerDlg& d) { emit d.TrayIcon()->activated(QSystemTrayIcon::DoubleClick); }},
        WayBack{"StatusNotifierActivation", Kind::StatusNotifier,
                [](CServerDlg& d) { emit d.TrayIcon()->activated(QSystemTrayIcon::Trigger); }},
        WayBack{"NoTrayTaskbarRestore", Kind::None, [](CServerDlg& d) { d.showNormal(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the tray, the window goes somewhere it can come back from, and coming back is the
// whole restore: the pause, the wait for a running pass with its status text, then Paused.
TEST_P(TrayKinds, TheWindowComesBackPausedAfterWaitingForThePass) {
  const WayBack& w = GetParam();
  m_tray.Become(w.tray);
  apptest::EmbeddedSetup setup;
  ui::MessageBoxAnswers boxes;
  CServerDlg dlg;
  ASSERT_TRUE(dlg.Create());
  const bool withTray = w.tray != Kind::None;

  dlg.OnCancel();
  EXPECT_TRUE(qttest::PumpUntil([&] { return m_pass.Entered() >= 1; }, 5s));
  WaitAsleep(dlg);
  EXPECT_EQ(Look(dlg), (View{!withTray, true, k107, withTray, Thread::Running}));
  EXPECT_EQ(dlg.isMinimized(), !withTray) << "minimised only for want of a tray";

  if (w.tray == Kind::XEmbed) {
    // The single click that begins a double click, and every other click, does nothing there.
    for (const auto reason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context, QSystemTrayIcon::MiddleClick})
      emit dlg.TrayIcon()->activated(reason);
    EXPECT_EQ(Look(dlg), (View{false, true, k107, true, Thread::Running}));
  }
  if (w.tray == Kind::StatusNotifier) {
    emit dlg.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);  // never sent by such a host
    emit dlg.TrayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_EQ(Look(dlg), (View{false, true, k107, true, Thread::Running}));
  }

  const int before = m_pass.Entered();
  m_pass.Hold();
  ASSERT_TRUE(qttest::PumpUntil([&] { return m_pass.Entered() > before; }, 5s));
  w.bringBack(dlg);
  EXPECT_EQ(Look(dlg), (View{true, false, k106, false, Thread::Busy}));
  EXPECT_FALSE(dlg.isMinimized());
  EXPECT_TRUE(dlg.IsWaitingForService());

  m_pass.Release();
  EXPECT_TRUE(qttest::PumpUntil([&] { return !dlg.IsWaitingForService(); }, 3s));
  EXPECT_EQ(Look(dlg), (View{true, true, k107, false, Thread::Paused}));
  EXPECT_FALSE(dlg.IsMinimisedForWantOfTray());
}

// The tray is looked for at every hide: one that appears is used from the next hide on, and one
// that goes leaves the window minimised instead.
TEST_F(ServiceControl, ATrayThatComesOrGoesCountsFromTheNextHide) {
  m_tray.Become(Kind::None);
  apptest::EmbeddedSetup setup;
  ui::MessageBoxAnswers boxes;
  CServerDlg dlg;
  ASSERT_TRUE(dlg.Create());

  struct Hide {
    const char* name;
    Kind tray;
    bool ok;  // OK, else Cancel
  };
  const Hide hides[] = {
      {"no tray: OK minimises", Kind::None, true},
      {"a tray came: Cancel hides into it", Kind::XEmbed, false},
      {"the tray went: OK minimises", Kind::None, true},
  };
  for (const Hide& hide : hides) {
    SCOPED_TRACE(hide.name);
    m_tray.Become(hide.tray);
    hide.ok ? dlg.OnOK() : dlg.OnCancel();
    const bool withTray = hide.tray != Kind::None;
    // The thread may be in a pass for a moment after it starts or resumes.
    const View resident{!withTray, true, k107, withTray, Thread::Running};
    EXPECT_TRUE(qttest::PumpUntil([&] { return Look(dlg) == resident; }, 5s)) << Look(dlg);
    EXPECT_EQ(dlg.isMinimized(), !withTray);
    // A resume whose sleep ran out while paused begins a pass at once; coming back during it
    // waits for its end.
    withTray ? DoubleClick(dlg) : dlg.showNormal();
    EXPECT_TRUE(qttest::PumpUntil([&] { return !dlg.IsWaitingForService(); }, 5s));
    EXPECT_EQ(Look(dlg), (View{true, true, k107, false, Thread::Paused}));
  }
  boxes.Answer(ui::IDYES);
  dlg.OnKoniec();
  EXPECT_TRUE(dlg.IsEnded());
}

}  // namespace
