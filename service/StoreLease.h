// One gateway per store: the lease that a gateway holds on its message store while it runs, so
// that a second copy (another window, the headless program, another host) never sends or stores
// the same message again.
//
// On PostgreSQL the lease is a session advisory lock taken on the gateway's own connection: the
// server frees it when that gateway ends, dies or loses its connection, on any host. On SQLite it
// is a lock (flock) on a file beside the database file, freed by the kernel when the process
// ends. Other data sources have no lease (every copy runs, as before).
//
// Used by the service thread only, on the connection that its passes use.
#pragma once

#include <string>

class CDatabase;

class StoreLease {
 public:
  explicit StoreLease(CDatabase& database);
  // Gives the lease back (PostgreSQL: unlocks, when the connection still works).
  ~StoreLease();
  StoreLease(const StoreLease&) = delete;
  StoreLease& operator=(const StoreLease&) = delete;

  // Takes the lease unless this gateway holds it already. True: this gateway holds it now (or
  // the data source has no lease). False: another gateway holds it. Raises CDBException when the
  // store cannot be asked, CException when the lock file cannot be opened.
  bool Take();
  bool IsHeld() const { return m_held; }
  // The connection was opened again: a lock held through the old one went with it.
  void ConnectionReopened();

  // What the lease is held on, for the log ("advisory lock ...", "lock file ...").
  const std::string& Describe() const { return m_what; }

 private:
  // The open lock file; closing it gives the lock back.
  class LockFile {
   public:
    LockFile() = default;
    ~LockFile() { Close(); }
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    void Reset(int fd) {
      Close();
      m_fd = fd;
    }
    int get() const { return m_fd; }
    void Close();

   private:
    int m_fd = -1;
  };

  bool TakeAdvisoryLock();
  bool TakeLockFile();

  CDatabase& m_database;
  bool m_held = false;
  std::string m_what;
  std::string m_advisoryKey;  // the key's SQL expression on PostgreSQL
  LockFile m_lockFile;        // SQLite: open while the lease is held
};
