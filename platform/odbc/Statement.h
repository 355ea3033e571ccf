// A prepared statement with its own parameter and column buffers, bound once at prepare so that
// executing it again costs one SQLExecute. Every value travels as a double or as text: the layer
// reads numbers as the driver's text (see CRecordset.cpp for why) and parses them itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/OdbcCall.h"

namespace odbc {

enum class ParamKind : char { Double = 'd', Text = 't', Int64 = 'i' };

class Statement {
 public:
  // Prepares text on a new statement handle of dbc with the given parameter kinds, and binds
  // `columns` result columns as text of at most columnBytes bytes each.
  Statement(SQLHDBC dbc, std::string text, std::vector<ParamKind> params, int columns, size_t columnBytes,
            unsigned queryTimeout);

  const std::string& text() const { return m_text; }

  void SetDouble(int i, double value);
  void SetInt64(int i, int64_t value);
  void SetText(int i, std::string_view value);
  void SetNull(int i);

  // Executes with the parameters set; raises CDBException when the driver refuses.
  void Execute();
  // The next row into the column buffers; false at the end.
  bool Fetch();
  // Ends the result so that the connection holds no read open between calls.
  void CloseCursor() noexcept;
  SQLLEN RowCount();

  bool IsNull(int column) const { return m_columns[column].indicator == SQL_NULL_DATA; }
  // More bytes than the buffer holds (the driver truncated the value).
  bool Truncated(int column) const;
  std::string_view Text(int column) const;
  SQLSMALLINT ColumnSqlType(int column);

 private:
  struct Param {
    ParamKind kind = ParamKind::Double;
    double number = 0;
    int64_t integer = 0;
    std::string text;
    size_t boundCapacity = 0;
    SQLLEN indicator = 0;
  };
  struct Column {
    std::vector<char> buffer;
    SQLLEN indicator = 0;
  };
  void BindParam(int i);

  std::string m_text;
  Handle m_stmt;
  std::vector<Param> m_params;
  std::vector<Column> m_columns;
  bool m_cursorOpen = false;
};

}  // namespace odbc
