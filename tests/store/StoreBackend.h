// A fresh message store for one test, on either driver, and a second connection that plays the
// client applications writing the same tables.
//
// SQLite: a new database file in a scratch directory. PostgreSQL: a new schema in the test
// server's database (TRALVIK_TEST_PG_CONNECT), first on the connection's search path and dropped
// again at the end, so tests run side by side.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/odbc/OdbcCall.h"
#include "support/TestEnv.h"

namespace storetest {

enum class Driver { SQLite, PostgreSQL };

std::string DriverName(Driver driver);

// For INSTANTIATE_TEST_SUITE_P: both drivers, named in the test names.
std::vector<Driver> AllDrivers();
std::string DriverParamName(const testing::TestParamInfo<Driver>& info);

// Raw ODBC: the other writer, and the baseline of the benchmarks.
class RawConnection {
 public:
  explicit RawConnection(const std::string& connect);
  void Exec(const std::string& sql);
  // Executes and returns the number of rows it changed.
  SQLLEN ExecCount(const std::string& sql);
  // The first column of the first row as text; nullopt when NULL or no row.
  std::optional<std::string> Query(const std::string& sql);
  std::vector<std::vector<std::optional<std::string>>> Rows(const std::string& sql);
  SQLHDBC dbc() const { return m_dbc.get(); }

 private:
  odbc::Handle m_env;
  odbc::Handle m_dbc;
};

class TestStore {
 public:
  // Creates the three tables (no MAXY row unless withMaxyRow). Calls FAIL/SKIP through gtest
  // when the server is missing: check ok() after construction.
  explicit TestStore(Driver driver, bool withMaxyRow = true);
  ~TestStore();

  bool ok() const { return m_ok; }
  Driver driver() const { return m_driver; }
  const std::string& connect() const { return m_connect; }
  RawConnection& other() { return *m_other; }

  // The tables again without primary keys, as old client schemas have them.
  void DropPrimaryKeys();

 private:
  Driver m_driver;
  bool m_ok = false;
  std::string m_connect;
  std::string m_schema;
  std::unique_ptr<testenv::ScratchDir> m_dir;
  std::unique_ptr<RawConnection> m_other;
};

// The statements of a schema file, split at the ';' that end lines.
std::vector<std::string> SchemaStatements(Driver driver);

}  // namespace storetest

// Opens a store for this test or returns from it (skipped, or failed under CI).
#define STORE_OR_SKIP(var, driver, ...)                                                   \
  if ((driver) == ::storetest::Driver::PostgreSQL) TRALVIK_REQUIRE_ENV("TRALVIK_TEST_PG_CONNECT"); \
  ::storetest::TestStore var(driver __VA_OPT__(, ) __VA_ARGS__);                          \
  ASSERT_TRUE(var.ok())
