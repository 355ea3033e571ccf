#include "service/StoreLease.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/CException.h"
#include "platform/odbc/CDatabase.h"

namespace {

// The high half of every advisory key of this program ("TRLV"); the low half is the object
// identifier of the store's head table, which tells two stores of one database apart.
constexpr const char* kAdvisoryKey = "((1414679638::bigint << 32) | '\"SRVHEAD\"'::regclass::oid::bigint)";

bool IsTrue(const std::string& value) { return value == "1" || value == "t" || value == "true"; }

}  // namespace

void StoreLease::LockFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

StoreLease::StoreLease(CDatabase& database) : m_database(database) {}

StoreLease::~StoreLease() {
  if (!m_held || m_advisoryKey.empty()) return;
  // The lock would go with the connection anyway; a connection that outlives the thread (the
  // window's) must not keep it. Nothing can be done about a failure here.
  try {
    if (m_database.IsOpen()) m_database.ExecuteScalar("SELECT pg_advisory_unlock(" + m_advisoryKey + ")");
  } catch (const std::exception&) {
  }
}

bool StoreLease::Take() {
  if (m_held) return true;
  const std::string dbms = m_database.GetDBMSName();
  if (dbms == "PostgreSQL") m_held = TakeAdvisoryLock();
  else if (dbms == "SQLite") m_held = TakeLockFile();
  else {
    m_what = "none (the data source " + dbms + " offers no lease)";
    m_held = true;
  }
  return m_held;
}

void StoreLease::ConnectionReopened() {
  // A lock file is the process's own and stays held; an advisory lock went with the connection.
  if (!m_advisoryKey.empty()) m_held = false;
}

bool StoreLease::TakeAdvisoryLock() {
  m_advisoryKey = kAdvisoryKey;
  m_what = "advisory lock " + m_database.ExecuteScalar("SELECT " + m_advisoryKey + "::text");
  return IsTrue(m_database.ExecuteScalar("SELECT pg_try_advisory_lock(" + m_advisoryKey + ")"));
}

bool StoreLease::TakeLockFile() {
  const std::string file = m_database.ExecuteScalar("SELECT file FROM pragma_database_list WHERE name = 'main'");
  if (file.empty()) {
    m_what = "none (the database lives in memory only)";
    return true;
  }
  const std::string path = file + ".gateway-lock";
  m_what = "lock file " + path;
  // Read-only is enough for flock, so a gateway of another user may share the lock file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) throw CException("cannot open the lock file " + path + ": " + std::strerror(errno));
  m_lockFile.Reset(fd);
  // flock, not fcntl: its lock belongs to this open file, so two gateways in one process (or a
  // lock file opened again by this one) still exclude each other.
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  const int error = errno;
  m_lockFile.Close();
  if (error == EWOULDBLOCK) return false;
  throw CException("cannot lock " + path + ": " + std::strerror(error));
}
