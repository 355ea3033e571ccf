// The message store part of tralvik-service --check.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "daemon/CheckConfig.h"
#include "platform/odbc/CDatabase.h"
#include "platform/odbc/DatabaseImpl.h"
#include "platform/odbc/SqlText.h"
#include "platform/odbc/Statement.h"
#include "service/IncomingError.h"

namespace {

struct TableShape {
  const char* name;
  std::vector<const char*> columns;
};

// The columns every record set binds, in binding order.
const TableShape kTables[] = {
    {"SRVHEAD", {"ID", "TEMAT", "TYP", "STATUS", "DATA"}},
    {"SRVDET", {"ID", "ID_HEAD", "TYP", "FNAME"}},
    {"MAXY", {"ID", "ID_HEAD", "ID_DET"}},
};

// The indexes the outgoing pass needs at every cycle: the queued heads by STATUS, the details of a
// head by ID_HEAD.
struct WantedIndex {
  const char* table;
  const char* column;
  const char* name;
};
const WantedIndex kIndexes[] = {
    {"SRVHEAD", "STATUS", "SRVHEAD_STATUS"},
    {"SRVDET", "ID_HEAD", "SRVDET_ID_HEAD"},
};

class StoreProbe {
 public:
  explicit StoreProbe(CDatabase& database) : m_db(database.impl()) {}

  // Executes a statement written with bracketed names; the error when it fails.
  std::optional<std::string> Fails(const std::string& bracketedSql) {
    try {
      odbc::Statement statement(m_db.dbc.get(), m_db.Quote(bracketedSql), {}, 0, 64, 15);
      statement.Execute();
      statement.CloseCursor();
      return std::nullopt;
    } catch (const std::exception& e) {
      return DescribeError(e);
    }
  }

  // Every row of a select, each column as text (nullopt for NULL). Raises CDBException.
  std::vector<std::vector<std::optional<std::string>>> Rows(const std::string& bracketedSql, int columns) {
    odbc::Statement statement(m_db.dbc.get(), m_db.Quote(bracketedSql), {}, columns, 64, 15);
    statement.Execute();
    std::vector<std::vector<std::optional<std::string>>> rows;
    while (statement.Fetch()) {
      auto& row = rows.emplace_back();
      for (int c = 0; c < columns; ++c)
        row.push_back(statement.IsNull(c) ? std::nullopt : std::optional<std::string>(statement.Text(c)));
    }
    statement.CloseCursor();
    return rows;
  }

  // True when the catalog lists an index of `table` whose first column is `column`.
  bool HasIndexLeadingWith(const std::string& table, const std::string& column) {
    odbc::Handle stmt(SQL_HANDLE_STMT, m_db.dbc.get());
    std::string name = table;
    ODBC_CHECK(SQLStatistics, SQL_HANDLE_STMT, stmt.get(), stmt.get(), nullptr, 0, nullptr, 0,
               reinterpret_cast<SQLCHAR*>(name.data()), static_cast<SQLSMALLINT>(name.size()), SQL_INDEX_ALL,
               SQL_QUICK);
    SQLCHAR columnName[256] = {};
    SQLLEN columnInd = 0, positionInd = 0;
    SQLSMALLINT position = 0;
    ODBC_CHECK(SQLBindCol, SQL_HANDLE_STMT, stmt.get(), stmt.get(), 8, SQL_C_SSHORT, &position, 0, &positionInd);
    ODBC_CHECK(SQLBindCol, SQL_HANDLE_STMT, stmt.get(), stmt.get(), 9, SQL_C_CHAR, columnName, sizeof columnName,
               &columnInd);
    bool found = false;
    while (!found && SQL_SUCCEEDED(SQLFetch(stmt.get()))) {
      found = positionInd != SQL_NULL_DATA && position == 1 && columnInd != SQL_NULL_DATA &&
              column == reinterpret_cast<const char*>(columnName);
    }
    SQLCloseCursor(stmt.get());
    return found;
  }

  // The names of a table's columns as its rows come back from the data source. Raises
  // CDBException.
  std::vector<std::string> ColumnNames(const std::string& bracketedTable) { return m_db.ColumnsOf(bracketedTable); }

  // Whether a quoted name must match a column's name letter for letter.
  bool QuotedNamesAreCaseSensitive() {
    SQLUSMALLINT quotedCase = SQL_IC_SENSITIVE;
    SQLGetInfo(m_db.dbc.get(), SQL_QUOTED_IDENTIFIER_CASE, &quotedCase, sizeof quotedCase, nullptr);
    return quotedCase == SQL_IC_SENSITIVE;
  }

  // A statement for the administrator, with the data source's own quote character.
  std::string ForAdministrator(const std::string& bracketedSql) const { return m_db.Quote(bracketedSql); }

 private:
  CDatabase::Impl& m_db;
};

// The table and each column, as the record sets select them.
bool CheckTable(StoreProbe& probe, const TableShape& table, CheckReport& report) {
  const std::string bracketed = odbc::Bracket(table.name);
  if (auto error = probe.Fails("SELECT 1 FROM " + bracketed + " WHERE 1=0")) {
    report.Problem("the table " + std::string(table.name) + " is missing or cannot be read: " + *error);
    return false;
  }
  std::vector<std::string> present;
  try {
    present = probe.ColumnNames(bracketed);
  } catch (const std::exception& e) {
    report.Problem("the columns of " + std::string(table.name) + " cannot be read: " + DescribeError(e));
    return false;
  }
  const bool exact = probe.QuotedNamesAreCaseSensitive();
  const auto same = [exact](std::string a, std::string b) {
    if (!exact) {
      for (char& c : a) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      for (char& c : b) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return a == b;
  };
  std::string missing;
  for (const char* column : table.columns) {
    const bool found =
        std::any_of(present.begin(), present.end(), [&](const std::string& name) { return same(name, column); });
    if (!found) missing += (missing.empty() ? "" : ", ") + std::string(column);
  }
  if (!missing.empty()) {
    report.Problem("the table " + std::string(table.name) + " lacks the column(s) " + missing);
    return false;
  }
  std::string list;
  for (const char* column : table.columns) list += (list.empty() ? "" : ", ") + std::string(column);
  report.Ok("the table " + std::string(table.name) + " has the columns " + list);
  return true;
}

long long WholeNumber(const std::optional<std::string>& text) {
  return text ? std::llround(std::strtod(text->c_str(), nullptr)) : 0;
}

// The one counter row, and counters that are at least the identifiers already in the tables
// (lower ones would hand out identifiers that are taken).
void CheckCounters(StoreProbe& probe, bool headsReadable, bool detailsReadable, CheckReport& report) {
  try {
    const auto rows = probe.Rows("SELECT [ID_HEAD], [ID_DET] FROM [MAXY]", 2);
    const long long maxHead = headsReadable ? WholeNumber(probe.Rows("SELECT MAX([ID]) FROM [SRVHEAD]", 1)[0][0]) : 0;
    const long long maxDet = detailsReadable ? WholeNumber(probe.Rows("SELECT MAX([ID]) FROM [SRVDET]", 1)[0][0]) : 0;
    if (rows.empty()) {
      report.Problem("MAXY has no row, so no message can be stored: add it with " +
                     probe.ForAdministrator("INSERT INTO [MAXY] ([ID], [ID_HEAD], [ID_DET]) VALUES (1, " +
                                            std::to_string(maxHead) + ", " + std::to_string(maxDet) + ");"));
      return;
    }
    const auto& first = rows.front();
    if (!first[0] || !first[1]) {
      report.Problem("the MAXY row has an empty (NULL) counter: set ID_HEAD and ID_DET to the highest identifiers "
                     "in use (" + std::to_string(maxHead) + " and " + std::to_string(maxDet) + ")");
      return;
    }
    const long long head = WholeNumber(first[0]), det = WholeNumber(first[1]);
    if (head < maxHead || det < maxDet) {
      report.Problem("the MAXY counters (" + std::to_string(head) + ", " + std::to_string(det) +
                     ") are below the highest identifiers in use (" + std::to_string(maxHead) + ", " +
                     std::to_string(maxDet) + "): new rows would take identifiers that are taken");
      return;
    }
    if (rows.size() > 1)
      report.Warning("MAXY holds " + std::to_string(rows.size()) +
                     " rows; only the first one the data source returns is used: delete the others");
    report.Ok("MAXY holds the counter row (ID_HEAD " + std::to_string(head) + ", ID_DET " + std::to_string(det) + ")");
  } catch (const std::exception& e) {
    report.Problem("the MAXY counters cannot be read: " + DescribeError(e));
  }
}

}  // namespace

void CheckStore(CDatabase& database, CheckReport& report) {
  StoreProbe probe(database);
  bool readable[3] = {};
  for (int t = 0; t < 3; ++t) readable[t] = CheckTable(probe, kTables[t], report);

  // The record sets find a row again by its key: a primary key, else an ID column, else the driver's
  // row identifier.
  for (int t = 0; t < 3; ++t) {
    if (!readable[t]) continue;
    try {
      database.impl().TableOf(odbc::Bracket(kTables[t].name));
    } catch (const std::exception& e) {
      report.Problem(std::string(kTables[t].name) + " cannot be updated through a cursor: " + DescribeError(e));
    }
  }

  if (readable[2]) CheckCounters(probe, readable[0], readable[1], report);

  for (const WantedIndex& index : kIndexes) {
    const bool tableReadable = std::string(index.table) == "SRVHEAD" ? readable[0] : readable[1];
    if (!tableReadable) continue;
    try {
      if (probe.HasIndexLeadingWith(index.table, index.column))
        report.Ok(std::string(index.table) + " has an index on " + index.column);
      else
        report.Warning(std::string(index.table) + " has no index on " + index.column +
                       ", so every cycle reads the whole table; add one with " +
                       probe.ForAdministrator("CREATE INDEX [" + std::string(index.name) + "] ON [" + index.table +
                                              "] ([" + index.column + "]);"));
    } catch (const std::exception& e) {
      report.Warning("the indexes of " + std::string(index.table) + " cannot be listed: " + DescribeError(e));
    }
  }
}
