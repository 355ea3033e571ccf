#include "StoreBackend.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace storetest {

std::string DriverName(Driver driver) { return driver == Driver::SQLite ? "SQLite" : "PostgreSQL"; }

std::vector<Driver> AllDrivers() { return {Driver::SQLite, Driver::PostgreSQL}; }

std::string DriverParamName(const testing::TestParamInfo<Driver>& info) { return DriverName(info.param); }

RawConnection::RawConnection(const std::string& connect)
    : m_env(SQL_HANDLE_ENV, SQL_NULL_HANDLE) {
  ODBC_CHECK(SQLSetEnvAttr, SQL_HANDLE_ENV, m_env.get(), m_env.get(), SQL_ATTR_ODBC_VERSION,
             reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  m_dbc = odbc::Handle(SQL_HANDLE_DBC, m_env.get());
  std::string text = connect;
  ODBC_CHECK(SQLDriverConnect, SQL_HANDLE_DBC, m_dbc.get(), m_dbc.get(), nullptr,
             reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
}

void RawConnection::Exec(const std::string& sql) {
  odbc::Handle stmt(SQL_HANDLE_STMT, m_dbc.get());
  std::string text = sql;
  SQLRETURN rc = SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
  if (rc != SQL_NO_DATA) odbc::Check(rc, SQL_HANDLE_STMT, stmt.get(), "SQLExecDirect");
}

SQLLEN RawConnection::ExecCount(const std::string& sql) {
  odbc::Handle stmt(SQL_HANDLE_STMT, m_dbc.get());
  std::string text = sql;
  SQLRETURN rc = SQLExecDirect(stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
  if (rc == SQL_NO_DATA) return 0;
  odbc::Check(rc, SQL_HANDLE_STMT, stmt.get(), "SQLExecDirect");
  SQLLEN count = -1;
  ODBC_CHECK(SQLRowCount, SQL_HANDLE_STMT, stmt.get(), stmt.get(), &count);
  return count;
}

std::vector<std::vector<std::optional<std::string>>> RawConnection::Rows(const std::string& sql) {
  odbc::Handle stmt(SQL_HANDLE_STMT, m_dbc.get());
  std::string text = sql;
  ODBC_CHECK(SQLExecDirect, SQL_HANDLE_STMT, stmt.get(), stmt.get(), reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS);
  SQLSMALLINT columns = 0;
  ODBC_CHECK(SQLNumResultCols, SQL_HANDLE_STMT, stmt.get(), stmt.get(), &columns);
  std::vector<std::vector<std::optional<std::string>>> rows;
  while (true) {
    SQLRETURN rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    odbc::Check(rc, SQL_HANDLE_STMT, stmt.get(), "SQLFetch");
    std::vector<std::optional<std::string>> row;
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      char buffer[4096];
      SQLLEN length = 0;
      ODBC_CHECK(SQLGetData, SQL_HANDLE_STMT, stmt.get(), stmt.get(), c, SQL_C_CHAR, buffer, sizeof buffer, &length);
      if (length == SQL_NULL_DATA)
        row.push_back(std::nullopt);
      else
        row.push_back(std::string(buffer, std::min<SQLLEN>(length, sizeof buffer - 1)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> RawConnection::Query(const std::string& sql) {
  auto rows = Rows(sql);
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

std::vector<std::string> SchemaStatements(Driver driver) {
  std::ifstream in(std::string(TRALVIK_SOURCE_DIR) + "/store/schema/" +
                   (driver == Driver::SQLite ? "sqlite.sql" : "postgresql.sql"));
  std::vector<std::string> statements;
  std::string line, current;
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) == 0) continue;
    current += line + "\n";
    if (!line.empty() && line.back() == ';') {
      current.pop_back();
      current.pop_back();
      statements.push_back(current);
      current.clear();
    }
  }
  return statements;
}

TestStore::TestStore(Driver driver, bool withMaxyRow) : m_driver(driver) {
  if (driver == Driver::SQLite) {
    m_dir = std::make_unique<testenv::ScratchDir>();
    m_connect = "Driver=Tralvik SQLite3;Database=" + (m_dir->path() / "ostrenda.db").string() +
                ";JournalMode=WAL;SyncPragma=NORMAL;Timeout=15000";
  } else {
    static std::atomic<int> counter{0};
    m_schema = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    std::string base = testenv::Get("TRALVIK_TEST_PG_CONNECT");
    RawConnection admin(base);
    admin.Exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
    admin.Exec("CREATE SCHEMA " + m_schema);
    m_connect = base + ";ConnSettings={SET search_path TO " + m_schema + "}";
  }
  m_other = std::make_unique<RawConnection>(m_connect);
  for (const std::string& statement : SchemaStatements(driver)) m_other->Exec(statement);
  if (!withMaxyRow) m_other->Exec("DELETE FROM \"MAXY\"");
  m_ok = true;
}

TestStore::~TestStore() {
  m_other.reset();
  if (!m_schema.empty()) {
    try {
      RawConnection admin(testenv::Get("TRALVIK_TEST_PG_CONNECT"));
      admin.Exec("DROP SCHEMA IF EXISTS " + m_schema + " CASCADE");
    } catch (const std::exception&) {
      // A schema left behind only costs space in the test server, which is thrown away.
    }
  }
}

void TestStore::DropPrimaryKeys() {
  for (const char* table : {"SRVHEAD", "SRVDET", "MAXY"}) {
    std::string t = std::string("\"") + table + "\"";
    m_other->Exec("CREATE TABLE \"OLD\" AS SELECT * FROM " + t);
    m_other->Exec("DROP TABLE " + t);
    m_other->Exec("ALTER TABLE \"OLD\" RENAME TO " + t);
  }
}

}  // namespace storetest
