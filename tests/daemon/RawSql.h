// Plain ODBC for tests: sets up and inspects a store behind the back of the record-set layer, so
// that what the service wrote is read by a path that does not share its code.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsql {

struct HandleFree {
  SQLSMALLINT type;
  void operator()(SQLHANDLE h) const { SQLFreeHandle(type, h); }
};
using Handle = std::unique_ptr<void, HandleFree>;

inline std::string Diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len)))
    return std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(text);
  return "no diagnostics";
}

using Row = std::vector<std::optional<std::string>>;

class Connection {
 public:
  explicit Connection(const std::string& connect) {
    SQLHANDLE env = nullptr, dbc = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    m_env = Handle(env, HandleFree{SQL_HANDLE_ENV});
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    m_dbc = Handle(dbc, HandleFree{SQL_HANDLE_DBC});
    SQLCHAR out[1024];
    SQLSMALLINT outLen = 0;
    const SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, out, sizeof out,
                                          &outLen, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) throw std::runtime_error("connect: " + Diagnostics(SQL_HANDLE_DBC, dbc));
  }
  ~Connection() {
    if (m_dbc) SQLDisconnect(m_dbc.get());
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Exec(const std::string& sql) { Run(sql); }

  std::vector<Row> Query(const std::string& sql) {
    Handle stmt = Run(sql);
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt.get(), &columns);
    std::vector<Row> rows;
    while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
      Row row;
      for (SQLUSMALLINT c = 1; c <= columns; ++c) {
        char buffer[2048];
        SQLLEN ind = 0;
        SQLGetData(stmt.get(), c, SQL_C_CHAR, buffer, sizeof buffer, &ind);
        if (ind == SQL_NULL_DATA) row.emplace_back(std::nullopt);
        else row.emplace_back(std::string(buffer));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The first column of the first row as a number; 0 when there is none.
  long long Number(const std::string& sql) {
    const auto rows = Query(sql);
    if (rows.empty() || rows[0].empty() || !rows[0][0]) return 0;
    return static_cast<long long>(std::stod(*rows[0][0]));
  }

 private:
  Handle Run(const std::string& sql) {
    SQLHANDLE stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_STMT, m_dbc.get(), &stmt);
    Handle owned(stmt, HandleFree{SQL_HANDLE_STMT});
    const SQLRETURN rc = SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
      throw std::runtime_error(sql + ": " + Diagnostics(SQL_HANDLE_STMT, stmt));
    return owned;
  }

  Handle m_env{nullptr, HandleFree{SQL_HANDLE_ENV}};
  Handle m_dbc{nullptr, HandleFree{SQL_HANDLE_DBC}};
};

}  // namespace testsql
