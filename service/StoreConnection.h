// What the service thread does with its connection before each cycle's passes: a connection
// that was lost (the database restarted, the network went) is closed and opened again with the
// same connect string, with a pause that grows while the data source stays down; and the store's
// lease is taken, so that only one gateway at a time runs passes on a store.
//
// Service thread only.
#pragma once

#include <chrono>
#include <string>

#include "service/StoreLease.h"

class CDatabase;
class CServiceParams;

class StoreConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // firstPause: the pause after the first failed attempt to open the data source again; it
  // doubles with every further failure, up to maxPause.
  StoreConnection(CServiceParams& params, CDatabase& database, std::chrono::milliseconds firstPause,
                  std::chrono::milliseconds maxPause);

  enum class Readiness {
    ready,       // open, and this gateway holds the lease: run the passes
    standingBy,  // another gateway holds the lease: run no pass
    down,        // the data source cannot be reached: run no pass
  };
  // Checks the connection, opens it again when it was lost (unless the pause since the last
  // failed attempt is still running), and takes the lease. Reports what changed to the
  // observer, and sounds the 700 Hz tone in every cycle without passes. Raises nothing.
  Readiness BeforePasses();

  // While the data source is down: when the next attempt to open it is due.
  Clock::time_point NextAttempt() const { return m_nextAttempt; }
  bool IsDown() const { return m_down; }

 private:
  bool ProbeLost();
  bool Reopen();
  Readiness TakeLease();
  void Notice(const std::string& text);
  void Report(const std::string& where, const std::string& error);

  CServiceParams& m_params;
  CDatabase& m_database;
  StoreLease m_lease;
  const std::chrono::milliseconds m_firstPause;
  const std::chrono::milliseconds m_maxPause;
  std::chrono::milliseconds m_pause;
  bool m_down = false;
  Clock::time_point m_nextAttempt{};
  bool m_standingBy = false;
  bool m_leaseAnnounced = false;
};
