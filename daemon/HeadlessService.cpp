#include "daemon/HeadlessService.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <exception>
#include <string>
#include <thread>

#include "daemon/SilentTones.h"
#include "daemon/SystemdNotify.h"
#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "platform/odbc/CDatabase.h"
#include "platform/tone/Tone.h"
#include "service/CServiceParams.h"
#include "service/IncomingError.h"
#include "service/StartupFailure.h"
#include "service/ServiceThread.h"
#include "service/StartupSettings.h"

namespace {

// The clean-up hour is the window's default too ("24:00"); the cycle does not use it.
constexpr int kCleanHour = 24;

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // The terminal or session going away: as SIGTERM, not an end in the middle of a message.
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGUSR1);  // sent by the service thread when it has ended
  return set;
}

const char* SignalName(int sig) {
  return sig == SIGTERM ? "SIGTERM" : sig == SIGINT ? "SIGINT" : sig == SIGHUP ? "SIGHUP" : "a signal";
}

}  // namespace

int RunHeadlessService(const ServiceOptions& options, LineWriter& log) {
  // Blocked before any thread exists, so every thread inherits the mask and the signals wait
  // for sigwait below instead of killing the process half-way through a message.
  const sigset_t stopSignals = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Tones are how the window's unattended service signals; here the log lines say it instead,
  // and a server usually has no one to hear them.
  SilentTones tones;
  SetToneDevice(&tones);

  CMapiSession session;
  CMapiMessages messages;
  try {
    session.SignOn();
  } catch (const std::exception& e) {
    log.Write(LineWriter::Level::error, SignOnFailureText(e));
    SetToneDevice(nullptr);
    return kExitConnection;
  }
  messages.SetSessionID(session.GetSessionID());

  const std::string connect = startup::ConnectString();
  CDatabase database;
  std::string why;
  try {
    if (!database.OpenEx(connect, CDatabase::noOdbcDialog)) why = "the driver manager refused the connection";
  } catch (const std::exception& e) {
    why = DescribeError(e);
  }
  if (!why.empty()) {
    log.Write(LineWriter::Level::error, OpenFailureText(connect, why));
    SetToneDevice(nullptr);
    return kExitConnection;
  }

  CServiceParams params(kCleanHour, options.interval, options.retries, &messages, &session, &database);
  LogObserver observer(log,
                       options.once ? std::function<void()>([&params] { params.m_gate.Shutdown(); })
                                    : std::function<void()>(),
                       &tones);
  params.m_pObserver = &observer;

  const std::string started = "data source " + connect + " open, signed on to the mail system; " +
                              (options.once ? std::string("one cycle")
                                            : "a cycle every " + std::to_string(options.interval) + " minutes");
  log.Write(LineWriter::Level::info, "started: " + started);
  NotifyReady(started);

  const pthread_t mainThread = pthread_self();
  std::atomic<bool> ended{false};
  std::thread service([&] {
    ServiceThreadProc(&params);
    ended = true;
    pthread_kill(mainThread, SIGUSR1);
  });

  while (!ended.load()) {
    int sig = 0;
    if (sigwait(&stopSignals, &sig) != 0 || sig == SIGUSR1) continue;
    log.Write(LineWriter::Level::info, std::string("stopping on ") + SignalName(sig) +
                                           ": the message under way finishes first");
    NotifyStopping();
    params.m_bStop = true;
    params.m_gate.Shutdown();
    break;
  }
  service.join();
  log.Write(LineWriter::Level::info, "stopped");
  SetToneDevice(nullptr);
  // A script running one cycle learns from the status whether anything went wrong in it.
  return options.once && observer.failures() > 0 ? kExitCycleFailed : 0;
}
