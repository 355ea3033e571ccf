#include "support/RawConnection.h"

namespace testdb {

namespace {

RawError Failure(const std::string& what, SQLSMALLINT type, SQLHANDLE handle) {
  SQLCHAR state[6] = {0}, text[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  if (handle && SQL_SUCCEEDED(SQLGetDiagRec(type, handle, 1, state, &native, text, sizeof text, &length)))
    return RawError(what + ": " + reinterpret_cast<char*>(state) + ": " + reinterpret_cast<char*>(text),
                    reinterpret_cast<char*>(state));
  return RawError(what + ": no diagnostics", "");
}

SQLCHAR* Text(const std::string& s) { return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())); }

RawHandle Allocate(SQLSMALLINT type, SQLHANDLE parent, SQLSMALLINT parentType) {
  SQLHANDLE handle = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(type, parent, &handle)))
    throw Failure("SQLAllocHandle", parentType, parent);
  return RawHandle(handle, detail::HandleFree{type});
}

// A column as text, however long: the driver hands it over in pieces when it does not fit.
std::optional<std::string> Column(SQLHSTMT stmt, SQLUSMALLINT column) {
  std::string value;
  for (;;) {
    char buffer[4096];
    SQLLEN indicator = 0;
    const SQLRETURN rc = SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &indicator);
    if (rc == SQL_NO_DATA) return value;
    if (!SQL_SUCCEEDED(rc)) throw Failure("column " + std::to_string(column), SQL_HANDLE_STMT, stmt);
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    if (indicator != SQL_NO_TOTAL && indicator < static_cast<SQLLEN>(sizeof buffer))
      return value.append(buffer, static_cast<size_t>(indicator));
    if (rc == SQL_SUCCESS) return value.append(buffer);  // the rest fitted, length untold
    value.append(buffer, sizeof buffer - 1);
  }
}

}  // namespace

RawConnection::RawConnection(const std::string& connect)
    : m_env(Allocate(SQL_HANDLE_ENV, SQL_NULL_HANDLE, SQL_HANDLE_ENV)) {
  SQLSetEnvAttr(m_env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  m_dbc = Allocate(SQL_HANDLE_DBC, m_env.get(), SQL_HANDLE_ENV);
  const SQLRETURN rc = SQLDriverConnect(m_dbc.get(), nullptr, Text(connect), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) throw Failure("connect", SQL_HANDLE_DBC, m_dbc.get());
  m_connected = true;
}

RawConnection::~RawConnection() {
  // A failed disconnect leaves nothing to do: the handles are freed either way.
  if (m_connected) SQLDisconnect(m_dbc.get());
}

RawHandle RawConnection::Run(const std::string& sql) {
  RawHandle stmt = Allocate(SQL_HANDLE_STMT, m_dbc.get(), SQL_HANDLE_DBC);
  const SQLRETURN rc = SQLExecDirect(stmt.get(), Text(sql), SQL_NTS);
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) throw Failure(sql, SQL_HANDLE_STMT, stmt.get());
  return stmt;
}

long long RawConnection::Exec(const std::string& sql) {
  const RawHandle stmt = Run(sql);
  SQLLEN count = -1;
  if (!SQL_SUCCEEDED(SQLRowCount(stmt.get(), &count))) return -1;
  return count;
}

std::vector<Row> RawConnection::Rows(const std::string& sql) {
  const RawHandle stmt = Run(sql);
  SQLSMALLINT columns = 0;
  if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns))) throw Failure(sql, SQL_HANDLE_STMT, stmt.get());
  std::vector<Row> rows;
  for (;;) {
    const SQLRETURN rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) throw Failure(sql, SQL_HANDLE_STMT, stmt.get());
    Row row;
    for (SQLUSMALLINT c = 1; c <= columns; ++c) row.push_back(Column(stmt.get(), c));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::optional<std::string> RawConnection::Value(const std::string& sql) {
  const auto rows = Rows(sql);
  if (rows.empty() || rows[0].empty()) return std::nullopt;
  return rows[0][0];
}

long long RawConnection::Number(const std::string& sql) {
  const auto value = Value(sql);
  return value ? static_cast<long long>(std::stod(*value)) : 0;
}

RawStatement::RawStatement(RawConnection& connection, const std::string& sql)
    : m_sql(sql), m_stmt(Allocate(SQL_HANDLE_STMT, connection.dbc(), SQL_HANDLE_DBC)) {
  Check(SQLPrepare(m_stmt.get(), Text(m_sql), SQL_NTS), "prepare");
}

void RawStatement::Check(SQLRETURN rc, const char* what) {
  if (!SQL_SUCCEEDED(rc)) throw Failure(std::string(what) + " " + m_sql, SQL_HANDLE_STMT, m_stmt.get());
}

void RawStatement::BindDouble(SQLUSMALLINT parameter, double* value) {
  Check(SQLBindParameter(m_stmt.get(), parameter, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, value, 0, nullptr),
        "bind");
}

void RawStatement::BindText(SQLUSMALLINT parameter, char* buffer, SQLLEN* length) {
  Check(SQLBindParameter(m_stmt.get(), parameter, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 255, 0, buffer, 256, length),
        "bind");
}

void RawStatement::Execute() {
  const SQLRETURN rc = SQLExecute(m_stmt.get());
  if (rc != SQL_NO_DATA) Check(rc, "execute");
}

bool RawStatement::Fetch() {
  const SQLRETURN rc = SQLFetch(m_stmt.get());
  if (rc == SQL_NO_DATA) return false;
  Check(rc, "fetch");
  return true;
}

long long RawStatement::RowCount() {
  SQLLEN count = -1;
  Check(SQLRowCount(m_stmt.get(), &count), "row count");
  return count;
}

void RawStatement::Close() { SQLFreeStmt(m_stmt.get(), SQL_CLOSE); }

}  // namespace testdb
