// Plain ODBC for tests and benchmarks: sets up and reads back a store behind the back of the
// record-set layer, so that what the code under test wrote is checked by code it does not share,
// and gives the benchmarks their baseline of raw prepared statements.
//
// Every failure raises RawError with the driver's SQLSTATE and text. Not thread-safe: one
// connection per thread or process.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace testdb {

class RawError : public std::runtime_error {
 public:
  RawError(const std::string& what, std::string sqlState)
      : std::runtime_error(what), m_sqlState(std::move(sqlState)) {}
  // "40001", "HY000", ...; empty when the driver gave no diagnostics.
  const std::string& sqlState() const { return m_sqlState; }

 private:
  std::string m_sqlState;
};

// One fetched row, a column per entry, each read as text; nullopt for SQL NULL.
using Row = std::vector<std::optional<std::string>>;

namespace detail {
struct HandleFree {
  SQLSMALLINT type;
  void operator()(SQLHANDLE handle) const { SQLFreeHandle(type, handle); }
};
}  // namespace detail
using RawHandle = std::unique_ptr<void, detail::HandleFree>;

class RawConnection {
 public:
  // A SQLDriverConnect string.
  explicit RawConnection(const std::string& connect);
  ~RawConnection();
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Runs one statement; returns the number of rows it changed (0 for none, -1 where the driver
  // does not tell, as for DDL).
  long long Exec(const std::string& sql);
  // Every row of a result.
  std::vector<Row> Rows(const std::string& sql);
  // The first column of the first row; nullopt when there is no row or it is NULL.
  std::optional<std::string> Value(const std::string& sql);
  // The first column of the first row as a whole number; 0 when there is none or it is NULL.
  long long Number(const std::string& sql);

  SQLHDBC dbc() const { return m_dbc.get(); }

 private:
  RawHandle Run(const std::string& sql);

  RawHandle m_env;
  RawHandle m_dbc;  // declared after m_env: freed before it
  bool m_connected = false;
};

// One statement prepared once on a connection, run many times with bound values: the baseline
// of the benchmarks. The bound buffers belong to the caller and must outlive the statement.
class RawStatement {
 public:
  RawStatement(RawConnection& connection, const std::string& sql);

  void BindDouble(SQLUSMALLINT parameter, double* value);
  // A text parameter of up to 255 bytes in buffer (capacity 256); length SQL_NULL_DATA for NULL.
  void BindText(SQLUSMALLINT parameter, char* buffer, SQLLEN* length);
  void Execute();
  // False when there is no further row.
  bool Fetch();
  long long RowCount();
  // Closes the cursor so that the statement can run again.
  void Close();
  SQLHSTMT get() const { return m_stmt.get(); }

 private:
  void Check(SQLRETURN rc, const char* what);

  std::string m_sql;
  RawHandle m_stmt;
};

}  // namespace testdb
