#include "support/RawOdbc.h"

#include <sql.h>
#include <sqlext.h>

#include <sstream>
#include <stdexcept>

namespace testodbc {

namespace {

std::string Diagnostics(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, text, sizeof text, &len)))
    return std::string(reinterpret_cast<char*>(state)) + ": " + reinterpret_cast<char*>(text);
  return "no diagnostics";
}

SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

// A column as text, however long: the driver hands it over in pieces when it does not fit.
std::optional<std::string> Column(SQLHSTMT stmt, SQLUSMALLINT column) {
  std::string value;
  for (;;) {
    char buffer[4096];
    SQLLEN ind = 0;
    const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &ind);
    if (rc == SQL_NO_DATA) return value;
    if (!SQL_SUCCEEDED(rc))
      throw std::runtime_error("column " + std::to_string(column) + ": " + Diagnostics(SQL_HANDLE_STMT, stmt));
    if (ind == SQL_NULL_DATA) return std::nullopt;
    if (ind != SQL_NO_TOTAL && ind < static_cast<SQLLEN>(sizeof buffer))
      return value.append(buffer, static_cast<size_t>(ind));
    if (rc == SQL_SUCCESS) return value.append(buffer);  // the rest fitted, length untold
    value.append(buffer, sizeof buffer - 1);
  }
}

}  // namespace

void Connection::HandleFree::operator()(void* handle) const { SQLFreeHandle(type, handle); }

Connection::Connection(const std::string& connect)
    : m_env(nullptr, HandleFree{SQL_HANDLE_ENV}), m_dbc(nullptr, HandleFree{SQL_HANDLE_DBC}) {
  SQLHANDLE env = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
    throw std::runtime_error("connect: no environment handle");
  m_env.reset(env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHANDLE dbc = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)))
    throw std::runtime_error("connect: " + Diagnostics(SQL_HANDLE_ENV, env));
  m_dbc.reset(dbc);
  SQLCHAR out[1024];
  SQLSMALLINT outLen = 0;
  const SQLRETURN rc =
      SQLDriverConnect(dbc, nullptr, Text(connect), SQL_NTS, out, sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) throw std::runtime_error("connect: " + Diagnostics(SQL_HANDLE_DBC, dbc));
  m_connected = true;
}

Connection::~Connection() {
  if (m_connected) SQLDisconnect(m_dbc.get());
}

Connection::Handle Connection::Run(const std::string& sql) {
  SQLHANDLE stmt = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc.get(), &stmt)))
    throw std::runtime_error(sql + ": " + Diagnostics(SQL_HANDLE_DBC, m_dbc.get()));
  Handle owned(stmt, HandleFree{SQL_HANDLE_STMT});
  const SQLRETURN rc = SQLExecDirect(stmt, Text(sql), SQL_NTS);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
    throw std::runtime_error(sql + ": " + Diagnostics(SQL_HANDLE_STMT, stmt));
  return owned;
}

void Connection::Exec(const std::string& sql) { Run(sql); }

void Connection::ExecScript(const std::string& script) {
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

std::vector<Row> Connection::Query(const std::string& sql) {
  const Handle stmt = Run(sql);
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt.get(), &columns);
  std::vector<Row> rows;
  while (SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
    Row row;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) row.push_back(Column(stmt.get(), c));
    rows.push_back(std::move(row));
  }
  return rows;
}

long long Connection::Number(const std::string& sql) {
  const auto rows = Query(sql);
  if (rows.empty() || rows[0].empty() || !rows[0][0]) return 0;
  return static_cast<long long>(std::stod(*rows[0][0]));
}

}  // namespace testodbc
