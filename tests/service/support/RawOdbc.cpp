#include "service/support/RawOdbc.h"

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <sstream>
#include <stdexcept>

namespace svctest {

namespace {

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len)))
    return std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(text);
  return "no diagnostics";
}

struct StmtFree {
  void operator()(SQLHANDLE h) const { SQLFreeHandle(SQL_HANDLE_STMT, h); }
};
using Stmt = std::unique_ptr<void, StmtFree>;

Stmt Run(SQLHANDLE dbc, const std::string& sql) {
  SQLHANDLE stmt = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) throw std::runtime_error("no statement handle");
  Stmt owned(stmt);
  const SQLRETURN rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
    throw std::runtime_error(sql + ": " + Diagnostics(SQL_HANDLE_STMT, stmt));
  return owned;
}

}  // namespace

RawConnection::RawConnection(const std::string& connect) {
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env);
  SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc);
  SQLCHAR out[1024];
  SQLSMALLINT outLen = 0;
  const SQLRETURN rc = SQLDriverConnect(m_dbc, nullptr, reinterpret_cast<SQLCHAR*>(const_cast<char*>(connect.c_str())),
                                        SQL_NTS, out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    const std::string why = Diagnostics(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
    throw std::runtime_error("connect: " + why);
  }
  m_connected = true;
}

RawConnection::~RawConnection() {
  if (m_connected) SQLDisconnect(m_dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

void RawConnection::Exec(const std::string& sql) { Run(m_dbc, sql); }

void RawConnection::ExecScript(const std::string& script) {
  std::istringstream in(script);
  std::string line, statement;
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) == 0) continue;
    statement += line + "\n";
    if (!line.empty() && line.back() == ';') {
      statement.pop_back();  // the newline
      statement.pop_back();  // the ';'
      Exec(statement);
      statement.clear();
    }
  }
}

std::vector<Row> RawConnection::Query(const std::string& sql) {
  Stmt stmt = Run(m_dbc, sql);
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt.get(), &columns);
  std::vector<Row> rows;
  while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
    Row row;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) {
      char buffer[4096];
      SQLLEN ind = 0;
      SQLGetData(stmt.get(), c, SQL_C_CHAR, buffer, sizeof buffer, &ind);
      if (ind == SQL_NULL_DATA) row.emplace_back(std::nullopt);
      else row.emplace_back(std::string(buffer));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace svctest
