#include "service/ServiceThread.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>

#include "platform/tone/Tone.h"
#include "service/ServiceContext.h"

namespace {

constexpr std::chrono::milliseconds kMinute{60'000};

std::atomic<std::chrono::milliseconds::rep> g_minute{kMinute.count()};
std::atomic<const service::PassOverride*> g_passes{nullptr};

void ReportFailure(CServiceParams& params, const std::string& where, const std::string& error) {
  if (params.m_pObserver) params.m_pObserver->OnFailure(where, error);
}

// The gate's safe point before a cycle. The busy flag goes up before the last look at the pause
// request, and both that look and the window's Pause take the gate's lock: either the thread
// sees the pause and stays out of the cycle, or the window, reading the flag after Pause, sees
// the thread busy and waits for the cycle to end. A pass is never entered under a pause.
bool EnterCycle(CServiceParams& params) {
  for (;;) {
    if (!params.m_gate.Checkpoint()) return false;
    params.m_bBusy = true;
    if (!params.m_gate.IsPauseRequested()) return true;
    params.m_bBusy = false;
  }
}

// A pass contains its own failures; this is the last guard, so that nothing that escapes one
// can end the thread (and with it the whole program).
template <typename Pass>
std::chrono::milliseconds RunPass(CServiceParams& params, const char* name, Pass&& pass) {
  const auto start = std::chrono::steady_clock::now();
  try {
    pass();
  } catch (const std::exception& e) {
    ReportFailure(params, name, e.what());
  } catch (...) {
    ReportFailure(params, name, "unknown error");
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace

int ServiceThreadProc(void* pParam) {
  if (!pParam) return -1;
  CServiceParams& params = *static_cast<CServiceParams*>(pParam);
  const service::PassOverride* passes = g_passes.load();

  // The working objects are built only for the real passes; a test that replaces both may run
  // the cycle without a connection or a mail control.
  std::optional<ServiceContext> ctx;
  if (!passes) {
    if (!params.m_pDatabase || !params.m_pMessages) return -1;
    // One second with real minutes; shortened with them in tests.
    ctx.emplace(params, std::chrono::milliseconds(g_minute.load()) / 60);
  }

  while (EnterCycle(params)) {
    Beep(600, 100);
    bool passesRan = false;
    // Before any pass: the connection works (opened again when it was lost) and this gateway
    // holds the store's lease.
    auto readiness = StoreConnection::Readiness::ready;
    if (ctx && !params.m_bStop) readiness = ctx->connection.BeforePasses();
    const bool storeReady = readiness == StoreConnection::Readiness::ready;
    if (!params.m_bStop && storeReady) {
      passesRan = true;
      const auto outgoingTime = RunPass(params, "outgoing pass", [&] {
        if (!passes) RunOutgoingPass(*ctx);
        else if (passes->outgoing) passes->outgoing();
      });
      std::chrono::milliseconds incomingTime{0};
      if (!params.m_bStop) {
        incomingTime = RunPass(params, "incoming pass", [&] {
          if (!passes) RunIncomingPass(*ctx);
          else if (passes->incoming) passes->incoming();
        });
      }
      if (ctx) {
        ctx->summary.outgoingTime = outgoingTime;
        ctx->summary.incomingTime = incomingTime;
      }
    }

    const int interval = std::max(params.m_nInterval.load(), 0);
    if (ctx && !storeReady) {
      ctx->summary.noPasses = readiness == StoreConnection::Readiness::standingBy
                                  ? "standing by: another gateway holds the store"
                                  : "the data source cannot be reached";
    }
    if (ctx && (passesRan || !storeReady)) {
      if (params.m_pObserver) params.m_pObserver->OnCycleEnd(ctx->summary);
      ctx->summary = CycleSummary{};
    }
    params.m_bBusy = false;
    auto deadline = PauseGate::Clock::now() + interval * std::chrono::milliseconds(g_minute.load());
    // While the data source stays down, attempts to reach it are spaced by a growing pause.
    if (ctx && ctx->connection.IsDown()) deadline = std::max(deadline, ctx->connection.NextAttempt());
    if (!params.m_gate.SleepUntil(deadline)) break;
  }
  params.m_bBusy = false;
  return 0;
}

namespace service {

void SetMinuteForTesting(std::chrono::milliseconds minute) {
  g_minute = (minute.count() > 0 ? minute : kMinute).count();
}

void SetPassesForTesting(const PassOverride* passes) { g_passes = passes; }

}  // namespace service
