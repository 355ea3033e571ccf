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
  bool rowIdentifier = false;  // rowid / ctid rather than a declared key
};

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

  // Prepared statements by text and parameter kinds. Every user ends its result before it
  // returns, so any of them may be reused, or dropped when the cache is full.
  std::unordered_map<std::string, std::shared_ptr<odbc::Statement>> statements;
  std::unordered_map<std::string, odbc::TableKey> keys;  // by table name as sent
  std::unordered_set<CRecordset*> recordsets;            // open or not; closed with the connection

  // Called with each statement text just before it is executed (tests: a writer racing us).
  std::function<void(const std::string&)> beforeExecute;

  // The prepared statement for text with these parameters, binding `columns` text columns.
  std::shared_ptr<odbc::Statement> Prepare(const std::string& text, const std::vector<odbc::ParamKind>& params,
                                           int columns, unsigned queryTimeout);
  // The key of a table, learnt once from the catalog. Raises when it has neither a primary key
  // nor a row identifier.
  const odbc::TableKey& KeyOf(const std::string& bracketedTable);

  std::string Quote(std::string_view bracketedSql) const;
  void ReleaseStatements() noexcept;
};
