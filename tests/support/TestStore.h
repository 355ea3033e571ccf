// A fresh message store for one test or benchmark, on either driver, and a second connection
// that plays the client applications writing the same tables.
//
// SQLite: a new database file in a scratch directory of its own. PostgreSQL: a new schema in the
// test server's database (TRALVIK_TEST_PG_CONNECT), first on the connection's search path and
// dropped again at the end, so that tests run side by side.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/RawConnection.h"
#include "support/TestEnv.h"

namespace testdb {

enum class Driver { SQLite, PostgreSQL };

std::string DriverName(Driver driver);

// For INSTANTIATE_TEST_SUITE_P: both drivers, named in the test names.
std::vector<Driver> AllDrivers();
std::string DriverParamName(const testing::TestParamInfo<Driver>& info);

struct StoreOptions {
  // The MAXY table's one counter row (0 and 0), as the embedded default has it.
  bool withMaxyRow = true;
  // How long a SQLite connection waits for another writer's lock before it gives up ("database
  // is locked"); set on every connection made with connect().
  int sqliteTimeoutMs = 15000;
};

class TestStore {
 public:
  // Creates the three tables from the project's schema file. Raises RawError when the store
  // cannot be made, std::runtime_error when PostgreSQL is asked for and TRALVIK_TEST_PG_CONNECT
  // is not set (STORE_OR_SKIP skips instead).
  explicit TestStore(Driver driver, const StoreOptions& options = {});
  ~TestStore();
  TestStore(const TestStore&) = delete;
  TestStore& operator=(const TestStore&) = delete;

  Driver driver() const { return m_driver; }
  // The connect string for CDatabase::OpenEx.
  const std::string& connect() const { return m_connect; }
  // The client applications' connection to the same tables.
  RawConnection& other() { return *m_other; }

  // The tables again without primary keys or indexes, as old client schemas have them.
  void DropPrimaryKeys();
  // A queued head row as a client writes it, and one of its detail rows.
  void QueueHead(int id, const std::string& subject, double status = 0);
  void AddDetail(int id, int idHead, double typ, const std::string& fname);
  // STATUS of a head row as a whole number in text ("0", "1", "4"); "NULL"; "gone" when the row
  // does not exist.
  std::string Status(int id);

 private:
  Driver m_driver;
  std::string m_connect;
  std::string m_schema;                         // PostgreSQL only
  std::unique_ptr<testenv::ScratchDir> m_dir;   // SQLite only
  std::unique_ptr<RawConnection> m_other;
};

// The statements of the project's schema file for a driver, split at the ';' that end lines.
std::vector<std::string> SchemaStatements(Driver driver);

}  // namespace testdb

// Opens a store for this test or returns from it (skipped, or failed under CI, when the
// driver's server is not up).
#define STORE_OR_SKIP(var, driver, ...)                                                            \
  if ((driver) == ::testdb::Driver::PostgreSQL) TRALVIK_REQUIRE_ENV("TRALVIK_TEST_PG_CONNECT"); \
  ::testdb::TestStore var(driver __VA_OPT__(, ) __VA_ARGS__)
