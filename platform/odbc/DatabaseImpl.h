// What a connection keeps for the record sets built over it: the handles, what it learnt about
// the data source at open, the prepared statements and the keys of the tables.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/odbc/CDatabase.h"
#include "platform/odbc/OdbcCall.h"
#include "platform/odbc/Statement.h"

class CRecordset;

namespace odbc {

// How a table's rows are found again: its primary key, else the driver's row identifier.
struct KeyColumn {
  std::string name;  // as the catalog gives it
  enum class Kind { Number, Integer, Text } kind = Kind::Text;
  std::string castType;  // a row identifier of its own type (ctid): the text is cast to it
};
struct TableKey {
  std::vector<KeyColumn> columns;
  bool rowIdentifier = false;  // rowid / ctid rather than a declared key or an ID column
};

// A table as the data source keeps it: the names in their real case, learnt once per
// connection, and how its rows are found again.
struct TableInfo {
  std::string name;                  // the real name, e.g. "srvhead" for SRVHEAD made unquoted
  std::vector<std::string> columns;  // the real column names, in the table's order
  TableKey key;

  // The real spelling of a column: the exact name when the table has it, else the first one
  // equal but for case; the name as given when none matches.
  std::string Column(const std::string& name) const;
};

// The longest text the record sets read: 255 characters of up to four bytes of UTF-8.
inline constexpr size_t kReadTextBytes = 1020;

}  // namespace odbc

struct CDatabase::Impl {
  odbc::Handle env;
  odbc::Handle dbc;
  bool open = false;
  std::string connect;  // as given, without any password
  char quoteChar = '"';
  SQLUSMALLINT identifierCase = SQL_IC_UPPER;
  bool readOnly = false;
  std::string dbmsName;
  // The connect string of the last successful open as the driver got it (a typed password
  // included), for Reopen; wiped whenever it is replaced or dropped.
  std::string reopenWith;
  unsigned reopenOptions = 0;

  // Prepared statements by text and parameter kinds. Every user ends its result before it
  // returns, so any of them may be reused, or dropped when the cache is full.
  std::unordered_map<std::string, std::shared_ptr<odbc::Statement>> statements;
  std::unordered_map<std::string, odbc::TableInfo> tables;  // by table name as the record set gives it
  std::unordered_set<CRecordset*> recordsets;            // open or not; closed with the connection

  // Called with each statement text just before it is executed (tests: a writer racing us).
  std::function<void(const std::string&)> beforeExecute;
  long* rowsFetched = nullptr;  // tests: counts every row the record sets fetch

  // The prepared statement for text with these parameters, binding `columns` text columns.
  std::shared_ptr<odbc::Statement> Prepare(const std::string& text, const std::vector<odbc::ParamKind>& params,
                                           int columns, unsigned queryTimeout);
  // The table as the data source keeps it, learnt at its first open on this connection: the
  // name is tried as given, then every name of the catalog equal but for case (PostgreSQL folds
  // an unquoted CREATE TABLE SRVHEAD to srvhead); the columns are those the source reports for
  // a select of the table. Raises the first attempt's error when no spelling names a table, and
  // when the table has neither a primary key, an ID column nor a row identifier.
  const odbc::TableInfo& TableOf(const std::string& bracketedTable);
  // The columns a select of the whole table returns, as the source names them (a select of a
  // quoted name that is no column proves nothing on SQLite, which reads it as a string). Raises
  // what the driver raises, such as no such table.
  std::vector<std::string> ColumnsOf(const std::string& bracketedTable);
  // Every real name learnt so far, tables and columns, for names of other tables in a filter.
  std::vector<std::string> KnownNames() const;

  // Transactions (tests and the incoming pass): autocommit off until the end.
  bool inTransaction = false;

  std::string Quote(std::string_view bracketedSql) const;
  void ReleaseStatements() noexcept;
};
