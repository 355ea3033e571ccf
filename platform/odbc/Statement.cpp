#include "platform/odbc/Statement.h"

#include <algorithm>
#include <cstdint>

namespace odbc {

Statement::Statement(SQLHDBC dbc, std::string text, std::vector<ParamKind> params, int columns,
                     size_t columnBytes, unsigned queryTimeout)
    : m_text(std::move(text)), m_stmt(SQL_HANDLE_STMT, dbc) {
  SQLHSTMT stmt = m_stmt.get();
  // A driver without time-outs answers "option value changed" or "optional feature": the
  // statement still runs, only without the limit.
  SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(queryTimeout)), 0);
  // Plain read-only forward cursors: psqlODBC rewrites updatable selects (adds ctid, inlines
  // parameters), and the layer does its own keyset and concurrency.
  SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0);
  ODBC_CHECK(SQLPrepare, SQL_HANDLE_STMT, stmt, stmt, reinterpret_cast<SQLCHAR*>(m_text.data()),
             static_cast<SQLINTEGER>(m_text.size()));

  m_params.reserve(params.size());
  for (ParamKind kind : params) {
    Param param;
    param.kind = kind;
    m_params.push_back(std::move(param));
  }
  for (size_t i = 0; i < m_params.size(); ++i) BindParam(static_cast<int>(i));

  m_columns.resize(columns);
  for (int c = 0; c < columns; ++c) {
    Column& column = m_columns[c];
    column.buffer.assign(columnBytes + 1, '\0');
    ODBC_CHECK(SQLBindCol, SQL_HANDLE_STMT, stmt, stmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR,
               column.buffer.data(), static_cast<SQLLEN>(column.buffer.size()), &column.indicator);
  }
}

void Statement::BindParam(int i) {
  Param& p = m_params[i];
  SQLHSTMT stmt = m_stmt.get();
  SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
  switch (p.kind) {
    case ParamKind::Double:
      ODBC_CHECK(SQLBindParameter, SQL_HANDLE_STMT, stmt, stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0,
                 0, &p.number, 0, &p.indicator);
      break;
    case ParamKind::Int64:
      ODBC_CHECK(SQLBindParameter, SQL_HANDLE_STMT, stmt, stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0,
                 0, &p.integer, 0, &p.indicator);
      break;
    case ParamKind::Text: {
      // The buffer is bound with room to spare and rebound only when a longer text comes.
      p.boundCapacity = std::max<size_t>(p.text.capacity(), 255);
      p.text.reserve(p.boundCapacity);
      ODBC_CHECK(SQLBindParameter, SQL_HANDLE_STMT, stmt, stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                 p.boundCapacity, 0, p.text.data(), static_cast<SQLLEN>(p.boundCapacity + 1), &p.indicator);
      break;
    }
  }
}

void Statement::SetDouble(int i, double value) {
  m_params[i].number = value;
  m_params[i].indicator = 0;
}

void Statement::SetInt64(int i, int64_t value) {
  m_params[i].integer = value;
  m_params[i].indicator = 0;
}

void Statement::SetText(int i, std::string_view value) {
  Param& p = m_params[i];
  p.text.assign(value);
  p.indicator = static_cast<SQLLEN>(value.size());
  if (p.text.capacity() > p.boundCapacity || p.text.data() == nullptr) BindParam(i);
}

void Statement::SetNull(int i) { m_params[i].indicator = SQL_NULL_DATA; }

void Statement::Execute() {
  CloseCursor();
  SQLHSTMT stmt = m_stmt.get();
  SQLRETURN rc = SQLExecute(stmt);
  // SQL_NO_DATA: a searched update or delete that touched no row; the row count says so.
  if (rc == SQL_NO_DATA) return;
  Check(rc, SQL_HANDLE_STMT, stmt, "SQLExecute");
  // Only a select leaves a result to end; an UPDATE or INSERT is done with its row count.
  m_cursorOpen = !m_columns.empty();
}

bool Statement::Fetch() {
  SQLHSTMT stmt = m_stmt.get();
  SQLRETURN rc = SQLFetch(stmt);
  if (rc == SQL_NO_DATA) return false;
  Check(rc, SQL_HANDLE_STMT, stmt, "SQLFetch");
  return true;
}

void Statement::CloseCursor() noexcept {
  if (!m_cursorOpen) return;
  // Closing a cursor that the driver already ended is not an error worth raising.
  SQLFreeStmt(m_stmt.get(), SQL_CLOSE);
  m_cursorOpen = false;
}

SQLLEN Statement::RowCount() {
  SQLLEN count = -1;
  SQLHSTMT stmt = m_stmt.get();
  ODBC_CHECK(SQLRowCount, SQL_HANDLE_STMT, stmt, stmt, &count);
  return count;
}

bool Statement::Truncated(int column) const {
  const Column& c = m_columns[column];
  return c.indicator == SQL_NO_TOTAL || (c.indicator >= 0 && static_cast<size_t>(c.indicator) >= c.buffer.size());
}

std::string_view Statement::Text(int column) const {
  const Column& c = m_columns[column];
  if (c.indicator < 0) return {};
  return std::string_view(c.buffer.data(), std::min<size_t>(c.indicator, c.buffer.size() - 1));
}

SQLSMALLINT Statement::ColumnSqlType(int column) {
  SQLHSTMT stmt = m_stmt.get();
  SQLSMALLINT type = 0;
  ODBC_CHECK(SQLDescribeCol, SQL_HANDLE_STMT, stmt, stmt, static_cast<SQLUSMALLINT>(column + 1), nullptr, 0, nullptr,
             &type, nullptr, nullptr, nullptr);
  return type;
}

}  // namespace odbc
