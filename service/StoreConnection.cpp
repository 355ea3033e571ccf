#include "service/StoreConnection.h"

#include <algorithm>
#include <exception>

#include "platform/odbc/CDBException.h"
#include "platform/odbc/CDatabase.h"
#include "platform/tone/Tone.h"
#include "service/CServiceParams.h"
#include "service/IncomingError.h"
#include "service/ServiceObserver.h"

namespace {

// Sounded in every cycle that runs no pass because the store is held by another gateway or
// cannot be reached: the window's way of signalling it.
constexpr unsigned kNoPassToneHz = 700;
constexpr unsigned kNoPassToneMs = 50;

}  // namespace

StoreConnection::StoreConnection(CServiceParams& params, CDatabase& database, std::chrono::milliseconds firstPause,
                                 std::chrono::milliseconds maxPause)
    : m_params(params),
      m_database(database),
      m_lease(database),
      m_firstPause(firstPause),
      m_maxPause(maxPause),
      m_pause(firstPause) {}

StoreConnection::Readiness StoreConnection::BeforePasses() {
  Readiness readiness = Readiness::down;
  if (!m_down && ProbeLost()) m_down = true;
  if (!m_down || (Clock::now() >= m_nextAttempt && Reopen())) readiness = TakeLease();
  if (readiness != Readiness::ready) Beep(kNoPassToneHz, kNoPassToneMs);
  return readiness;
}

// One round trip shows whether a pass can use the connection: a lost one fails at once.
bool StoreConnection::ProbeLost() {
  try {
    m_database.ExecuteScalar("SELECT 1");
    return false;
  } catch (const CDBException& e) {
    if (!e.IsConnectionLost()) return false;  // the passes meet and report anything else
    Report("data source", DescribeError(e) + "; the connection is opened again");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool StoreConnection::Reopen() {
  try {
    if (!m_database.Reopen()) throw CDBException(-1, "08003", 0, "The connection was never open");
    m_lease.ConnectionReopened();
    m_down = false;
    m_pause = m_firstPause;
    Notice("the data source " + m_database.GetConnect() + " is open again");
    return true;
  } catch (const std::exception& e) {
    m_down = true;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_pause).count();
    Report("data source", "cannot open it again: " + DescribeError(e) + "; next attempt in " +
                              std::to_string(seconds) + " s or at the next cycle, whichever is later");
    m_nextAttempt = Clock::now() + m_pause;
    m_pause = std::min(m_pause * 2, m_maxPause);
    return false;
  }
}

StoreConnection::Readiness StoreConnection::TakeLease() {
  bool held = false;
  try {
    held = m_lease.Take();
  } catch (const CDBException& e) {
    Report("store lease", DescribeError(e));
    // Lost on the way: opened again at the next cycle, without waiting.
    if (e.IsConnectionLost()) m_down = true;
    return Readiness::down;
  } catch (const std::exception& e) {
    Report("store lease", DescribeError(e));
    return Readiness::down;
  }
  if (!held) {
    if (!m_standingBy)
      Notice("standing by: another gateway holds the store (" + m_lease.Describe() +
             "); this one takes over when it is free");
    m_standingBy = true;
    return Readiness::standingBy;
  }
  if (m_standingBy || !m_leaseAnnounced) {
    Notice(std::string(m_standingBy ? "took over the store" : "holding the store") + " (" + m_lease.Describe() + ")");
    m_standingBy = false;
    m_leaseAnnounced = true;
  }
  return Readiness::ready;
}

void StoreConnection::Notice(const std::string& text) {
  if (m_params.m_pObserver) m_params.m_pObserver->OnNotice(text);
}

void StoreConnection::Report(const std::string& where, const std::string& error) {
  if (m_params.m_pObserver) m_params.m_pObserver->OnFailure(where, error);
}
