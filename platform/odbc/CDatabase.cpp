#include "platform/odbc/CDatabase.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>

#include "platform/odbc/CRecordset.h"
#include "platform/odbc/ConnectString.h"
#include "platform/odbc/DatabaseImpl.h"
#include "platform/odbc/SqlText.h"

namespace {

std::atomic<LoginPrompt*> g_loginPrompt{nullptr};

// A string that held a password is wiped before its memory goes back to the heap.
struct Wiped {
  std::string value;
  ~Wiped() { explicit_bzero(value.data(), value.size()); }
};

std::string GetInfoText(SQLHDBC dbc, SQLUSMALLINT item) {
  char buffer[256] = {0};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, item, buffer, sizeof buffer, &length))) return {};
  return std::string(buffer, std::clamp<SQLSMALLINT>(length, 0, sizeof buffer - 1));
}

void Wipe(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace

CDatabase::CDatabase() : m_impl(std::make_unique<Impl>()) {}

CDatabase::~CDatabase() {
  Close();
  Wipe(m_impl->reopenWith);
}

void CDatabase::SetLoginPrompt(LoginPrompt* prompt) { g_loginPrompt = prompt; }

bool CDatabase::OpenEx(const std::string& connect, unsigned options) {
  Close();
  Impl& d = *m_impl;
  std::vector<odbc::ConnectAttribute> attributes = odbc::ParseConnectString(connect);
  Wiped forDriver;
  std::string shown;
  if (options & noOdbcDialog) {
    forDriver.value = odbc::JoinConnectString(attributes);
    size_t before = attributes.size();
    odbc::RemoveConnectKeys(attributes, odbc::kPasswordKeys);
    shown = attributes.size() == before ? connect : odbc::JoinConnectString(attributes);
  } else {
    // Linux drivers never prompt: the second attempt asks our own dialog, and the answer
    // replaces whatever login the connect string had (the driver would take the first one).
    LoginPrompt* prompt = g_loginPrompt.load();
    if (!prompt) return false;
    std::string source = odbc::ConnectValue(attributes, "DSN").value_or("");
    if (source.empty()) source = odbc::ConnectValue(attributes, "DRIVER").value_or("");
    std::optional<DbCredentials> answer = prompt->Ask(source);
    if (!answer) return false;
    Wiped password{std::move(answer->password)};
    std::optional<std::string> user = odbc::SafeConnectValue(answer->user);
    Wiped bracedPassword{odbc::BraceConnectValue(password.value).value_or("")};
    if (!user || bracedPassword.value.empty())
      throw odbc::LayerError(SQL_ERROR, "28000", "The user name or password holds a character that cannot be sent");
    odbc::RemoveConnectKeys(attributes, odbc::kUserKeys);
    odbc::RemoveConnectKeys(attributes, odbc::kPasswordKeys);
    attributes.push_back({"UID", *user});
    shown = odbc::JoinConnectString(attributes);
    forDriver.value = shown + "PWD=" + bracedPassword.value + ";";
  }

  Connect(forDriver.value, std::move(shown), options);
  Wipe(d.reopenWith);
  d.reopenWith = forDriver.value;
  d.reopenOptions = options & openReadOnly;
  return true;
}

bool CDatabase::Reopen() {
  Close();
  Impl& d = *m_impl;
  if (d.reopenWith.empty()) return false;
  Wiped forDriver{d.reopenWith};
  Connect(forDriver.value, d.connect, d.reopenOptions);
  return true;
}

namespace {

void DriverConnect(SQLHDBC dbc, const std::string& forDriver) {
  std::string text = forDriver;  // the driver manager takes a writable buffer
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                                  static_cast<SQLSMALLINT>(text.size()), nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
  Wipe(text);
  if (!SQL_SUCCEEDED(rc)) throw odbc::Diagnose(rc, SQL_HANDLE_DBC, dbc, "SQLDriverConnect");
}

// psqlODBC by default wraps every statement inside a transaction in a savepoint of its own, so
// that a failed statement undoes only itself: two more commands per statement. The layer never
// goes on with a transaction after a failed statement (the transaction is rolled back whole),
// so with that driver it asks for transaction-level rollback, unless the connect string chooses
// a level itself ("Protocol", abbreviated "A1"). The connect string for it; empty when the
// connection stays as it is.
std::string WithTransactionRollback(SQLHDBC dbc, const std::string& forDriver) {
  const std::string driver = GetInfoText(dbc, SQL_DRIVER_NAME);
  if (strncasecmp(driver.c_str(), "psqlodbc", 8) != 0) return {};
  const std::vector<odbc::ConnectAttribute> attributes = odbc::ParseConnectString(forDriver);
  if (odbc::ConnectValue(attributes, "Protocol") || odbc::ConnectValue(attributes, "A1")) return {};
  std::string with = forDriver;
  if (!with.empty() && with.back() != ';') with += ';';
  return with + "Protocol=7.4-1;";
}

}  // namespace

void CDatabase::Connect(std::string& forDriver, std::string shown, unsigned options) {
  Impl& d = *m_impl;
  odbc::Handle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  ODBC_CHECK(SQLSetEnvAttr, SQL_HANDLE_ENV, env.get(), env.get(), SQL_ATTR_ODBC_VERSION,
             reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  odbc::Handle dbc(SQL_HANDLE_DBC, env.get());
  SQLSetConnectAttr(dbc.get(), SQL_ATTR_LOGIN_TIMEOUT,
                    reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(m_dwLoginTimeout)), 0);
  DriverConnect(dbc.get(), forDriver);
  // The driver is known only once connected; the setting takes effect only at a connect.
  if (std::string with = WithTransactionRollback(dbc.get(), forDriver); !with.empty()) {
    SQLDisconnect(dbc.get());
    Wipe(forDriver);
    forDriver = std::move(with);
    DriverConnect(dbc.get(), forDriver);
  }

  // What the record sets need to know of the source, asked once.
  std::string quote = GetInfoText(dbc.get(), SQL_IDENTIFIER_QUOTE_CHAR);
  d.quoteChar = quote.size() == 1 && quote[0] != ' ' ? quote[0] : '\0';
  SQLUSMALLINT identifierCase = SQL_IC_UPPER;
  if (SQL_SUCCEEDED(SQLGetInfo(dbc.get(), SQL_IDENTIFIER_CASE, &identifierCase, sizeof identifierCase, nullptr)))
    d.identifierCase = identifierCase;
  d.readOnly = (options & openReadOnly) || GetInfoText(dbc.get(), SQL_DATA_SOURCE_READ_ONLY) == "Y";
  d.dbmsName = GetInfoText(dbc.get(), SQL_DBMS_NAME);

  d.env = std::move(env);
  d.dbc = std::move(dbc);
  d.connect = std::move(shown);
  d.open = true;
}

std::string CDatabase::ExecuteScalar(const std::string& sql) {
  Impl& d = *m_impl;
  if (!d.open) throw odbc::LayerError(SQL_ERROR, "08003", "The connection is not open");
  odbc::Statement statement(d.dbc.get(), sql, {}, 1, 255, m_dwQueryTimeout);
  statement.Execute();
  std::string value;
  if (statement.Fetch() && !statement.IsNull(0)) value = std::string(statement.Text(0));
  statement.CloseCursor();
  return value;
}

std::string CDatabase::GetDBMSName() const { return m_impl->open ? m_impl->dbmsName : std::string(); }

void CDatabase::Close() {
  Impl& d = *m_impl;
  if (!d.open) return;
  // Record sets still open on the connection end with it; their statements go before the
  // connection handle does.
  std::vector<CRecordset*> recordsets(d.recordsets.begin(), d.recordsets.end());
  for (CRecordset* rs : recordsets) rs->Close();
  d.ReleaseStatements();
  // Some drivers refuse to disconnect inside a transaction; what was not committed is dropped.
  if (d.inTransaction) SQLEndTran(SQL_HANDLE_DBC, d.dbc.get(), SQL_ROLLBACK);
  d.inTransaction = false;
  d.tables.clear();
  d.dbc.Reset();
  d.env.Reset();
  d.open = false;
}

bool CDatabase::IsOpen() const { return m_impl->open; }

std::string CDatabase::GetConnect() const { return m_impl->connect; }

char CDatabase::GetIdentifierQuoteChar() const { return m_impl->quoteChar; }

namespace {

void SetAutocommit(SQLHDBC dbc, bool on) {
  ODBC_CHECK(SQLSetConnectAttr, SQL_HANDLE_DBC, dbc, dbc, SQL_ATTR_AUTOCOMMIT,
             reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(on ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF)), 0);
}

}  // namespace

bool CDatabase::BeginTrans() {
  Impl& d = *m_impl;
  if (!d.open) throw odbc::LayerError(SQL_ERROR, "08003", "The connection is not open");
  if (d.inTransaction) throw odbc::LayerError(SQL_ERROR, "25000", "A transaction is already open");
  SetAutocommit(d.dbc.get(), false);
  d.inTransaction = true;
  return true;
}

bool CDatabase::CommitTrans() {
  Impl& d = *m_impl;
  if (!d.open || !d.inTransaction) throw odbc::LayerError(SQL_ERROR, "25000", "No transaction is open");
  d.inTransaction = false;
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, d.dbc.get(), SQL_COMMIT);
  if (!SQL_SUCCEEDED(rc)) {
    // Turning autocommit on would commit what is still open (SQLite keeps the transaction after
    // a refused commit): it is rolled back first, so a failed commit never half-commits later.
    CDBException error = odbc::Diagnose(rc, SQL_HANDLE_DBC, d.dbc.get(), "SQLEndTran");
    SQLEndTran(SQL_HANDLE_DBC, d.dbc.get(), SQL_ROLLBACK);
    SetAutocommit(d.dbc.get(), true);
    throw error;
  }
  SetAutocommit(d.dbc.get(), true);
  return true;
}

bool CDatabase::Rollback() {
  Impl& d = *m_impl;
  if (!d.open || !d.inTransaction) throw odbc::LayerError(SQL_ERROR, "25000", "No transaction is open");
  d.inTransaction = false;
  SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, d.dbc.get(), SQL_ROLLBACK);
  SetAutocommit(d.dbc.get(), true);
  odbc::Check(rc, SQL_HANDLE_DBC, d.dbc.get(), "SQLEndTran");
  return true;
}

void CDatabase::SetIdentifierQuoteCharForTesting(char quote) { m_impl->quoteChar = quote; }

void CDatabase::SetFetchCounterForTesting(long* counter) { m_impl->rowsFetched = counter; }

void CDatabase::SetBeforeExecuteForTesting(std::function<void(const std::string&)> hook) {
  m_impl->beforeExecute = std::move(hook);
}

std::shared_ptr<odbc::Statement> CDatabase::Impl::Prepare(const std::string& text,
                                                          const std::vector<odbc::ParamKind>& params, int columns,
                                                          unsigned queryTimeout) {
  if (!open) throw odbc::LayerError(SQL_ERROR, "08003", "The connection is not open");
  std::string key = text;
  key += '\x1f';
  for (odbc::ParamKind kind : params) key += static_cast<char>(kind);
  key += '\x1f';
  key += std::to_string(columns);
  if (auto it = statements.find(key); it != statements.end()) return it->second;
  // Filters that change without end must not grow the cache without end.
  if (statements.size() >= 256) statements.clear();
  auto statement =
      std::make_shared<odbc::Statement>(dbc.get(), text, params, columns, odbc::kReadTextBytes, queryTimeout);
  statements.emplace(std::move(key), statement);
  return statement;
}

void CDatabase::Impl::ReleaseStatements() noexcept { statements.clear(); }

std::string CDatabase::Impl::Quote(std::string_view bracketedSql) const {
  return odbc::ReplaceBrackets(bracketedSql, quoteChar);
}

namespace {

struct KnownRowIdentifier {
  const char* dbms;
  const char* column;
  const char* type;
};
constexpr KnownRowIdentifier kKnownRowIdentifiers[] = {{"PostgreSQL", "ctid", "tid"}};

odbc::KeyColumn::Kind KindOf(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case SQL_BIGINT:
      return odbc::KeyColumn::Kind::Integer;
    case SQL_DOUBLE:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      return odbc::KeyColumn::Kind::Number;
    default:
      return odbc::KeyColumn::Kind::Text;
  }
}

}  // namespace

namespace {

std::string ColumnText(const char* buffer, SQLLEN length, size_t size) {
  return std::string(buffer, std::clamp<SQLLEN>(length, 0, static_cast<SQLLEN>(size) - 1));
}

// The declared primary key, in key order; empty when the table has none.
std::vector<odbc::KeyColumn> PrimaryKey(SQLHDBC dbc, std::string name) {
  odbc::Handle stmt(SQL_HANDLE_STMT, dbc);
  ODBC_CHECK(SQLPrimaryKeys, SQL_HANDLE_STMT, stmt.get(), stmt.get(), nullptr, 0, nullptr, 0,
             reinterpret_cast<SQLCHAR*>(name.data()), SQL_NTS);
  char column[256];
  SQLLEN columnLength = 0, sequenceLength = 0;
  SQLSMALLINT sequence = 0;
  ODBC_CHECK(SQLBindCol, SQL_HANDLE_STMT, stmt.get(), stmt.get(), 4, SQL_C_CHAR, column, sizeof column, &columnLength);
  ODBC_CHECK(SQLBindCol, SQL_HANDLE_STMT, stmt.get(), stmt.get(), 5, SQL_C_SSHORT, &sequence, 0, &sequenceLength);
  std::vector<std::pair<int, std::string>> columns;
  while (true) {
    SQLRETURN rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    odbc::Check(rc, SQL_HANDLE_STMT, stmt.get(), "SQLFetch");
    columns.emplace_back(sequence, ColumnText(column, columnLength, sizeof column));
  }
  std::sort(columns.begin(), columns.end());
  std::vector<odbc::KeyColumn> key;
  for (auto& [seq, col] : columns) key.push_back({col, odbc::KeyColumn::Kind::Text, {}});
  return key;
}

// The driver's best row identifier (rowid on SQLite), with its type name in castType.
std::vector<odbc::KeyColumn> BestRowIdentifier(SQLHDBC dbc, std::string name) {
  odbc::Handle stmt(SQL_HANDLE_STMT, dbc);
  std::vector<odbc::KeyColumn> key;
  SQLRETURN rc = SQLSpecialColumns(stmt.get(), SQL_BEST_ROWID, nullptr, 0, nullptr, 0,
                                   reinterpret_cast<SQLCHAR*>(name.data()), SQL_NTS, SQL_SCOPE_CURROW, SQL_NULLABLE);
  if (!SQL_SUCCEEDED(rc)) return key;
  char column[256], typeName[256];
  SQLLEN columnLength = 0, typeNameLength = 0;
  ODBC_CHECK(SQLBindCol, SQL_HANDLE_STMT, stmt.get(), stmt.get(), 2, SQL_C_CHAR, column, sizeof column, &columnLength);
  ODBC_CHECK(SQLBindCol, SQL_HANDLE_STMT, stmt.get(), stmt.get(), 4, SQL_C_CHAR, typeName, sizeof typeName,
             &typeNameLength);
  while (true) {
    rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    odbc::Check(rc, SQL_HANDLE_STMT, stmt.get(), "SQLFetch");
    key.push_back({ColumnText(column, columnLength, sizeof column), odbc::KeyColumn::Kind::Text,
                   ColumnText(typeName, typeNameLength, sizeof typeName)});
  }
  return key;
}

}  // namespace

namespace {

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The columns of a select of the whole table, as the source names them; raises what the
// driver raises (no such table).
std::vector<std::string> ProbeColumns(SQLHDBC dbc, std::string sql) {
  odbc::Handle stmt(SQL_HANDLE_STMT, dbc);
  ODBC_CHECK(SQLExecDirect, SQL_HANDLE_STMT, stmt.get(), stmt.get(), reinterpret_cast<SQLCHAR*>(sql.data()),
             static_cast<SQLINTEGER>(sql.size()));
  SQLSMALLINT count = 0;
  ODBC_CHECK(SQLNumResultCols, SQL_HANDLE_STMT, stmt.get(), stmt.get(), &count);
  std::vector<std::string> columns;
  for (SQLUSMALLINT c = 1; c <= count; ++c) {
    char name[256] = {0};
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ODBC_CHECK(SQLDescribeCol, SQL_HANDLE_STMT, stmt.get(), stmt.get(), c, reinterpret_cast<SQLCHAR*>(name),
               sizeof name, &length, &type, &size, &digits, &nullable);
    columns.emplace_back(name, std::clamp<SQLSMALLINT>(length, 0, sizeof name - 1));
  }
  SQLFreeStmt(stmt.get(), SQL_CLOSE);
  return columns;
}

// The catalog's table and view names equal to name but for case, each once, as listed.
std::vector<std::string> CatalogNamesLike(SQLHDBC dbc, const std::string& name) {
  odbc::Handle stmt(SQL_HANDLE_STMT, dbc);
  ODBC_CHECK(SQLTables, SQL_HANDLE_STMT, stmt.get(), stmt.get(), nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
  char table[256];
  SQLLEN length = 0;
  ODBC_CHECK(SQLBindCol, SQL_HANDLE_STMT, stmt.get(), stmt.get(), 3, SQL_C_CHAR, table, sizeof table, &length);
  std::vector<std::string> names;
  while (true) {
    SQLRETURN rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    odbc::Check(rc, SQL_HANDLE_STMT, stmt.get(), "SQLFetch");
    std::string found = ColumnText(table, length, sizeof table);
    if (found != name && SameName(found, name) && std::find(names.begin(), names.end(), found) == names.end())
      names.push_back(found);
  }
  return names;
}

}  // namespace

std::string odbc::TableInfo::Column(const std::string& wanted) const {
  for (const std::string& column : columns)
    if (column == wanted) return column;
  for (const std::string& column : columns)
    if (SameName(column, wanted)) return column;
  return wanted;
}

std::vector<std::string> CDatabase::Impl::KnownNames() const {
  std::vector<std::string> names;
  for (const auto& [given, table] : tables) {
    names.push_back(table.name);
    names.insert(names.end(), table.columns.begin(), table.columns.end());
  }
  return names;
}

std::vector<std::string> CDatabase::Impl::ColumnsOf(const std::string& bracketedTable) {
  return ProbeColumns(dbc.get(), Quote("SELECT * FROM " + bracketedTable + " WHERE 1=0"));
}

const odbc::TableInfo& CDatabase::Impl::TableOf(const std::string& bracketedTable) {
  if (auto it = tables.find(bracketedTable); it != tables.end()) return it->second;
  std::string name = odbc::Unbracket(bracketedTable);
  // Unquoted, the source folds the name as it folds every identifier; quoted, it is exact.
  if (!quoteChar) {
    if (identifierCase == SQL_IC_UPPER) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
    if (identifierCase == SQL_IC_LOWER) std::transform(name.begin(), name.end(), name.begin(), ::tolower);
  }
  auto probe = [&](const std::string& table) { return ColumnsOf(odbc::Bracket(table)); };
  odbc::TableInfo info;
  try {
    // The name as given wins when the source has it in that very case.
    info.columns = probe(name);
    info.name = name;
  } catch (const CDBException&) {
    bool found = false;
    for (const std::string& spelling : CatalogNamesLike(dbc.get(), name)) {
      try {
        info.columns = probe(spelling);  // the catalog lists every schema; this one is visible
      } catch (const CDBException&) {
        continue;
      }
      info.name = spelling;
      found = true;
      break;
    }
    if (!found) throw;
  }
  const std::string bracketedName = odbc::Bracket(info.name);

  odbc::TableKey& key = info.key;
  key.columns = PrimaryKey(dbc.get(), info.name);
  if (key.columns.empty()) {
    // Old client schemas have tables without a key. An ID column stays with its row when others
    // update it, unlike a row identifier such as ctid; the comparison of every old value still
    // refuses an update that would touch more than one row.
    const std::string id = info.Column("ID");
    if (SameName(id, "ID") && std::find(info.columns.begin(), info.columns.end(), id) != info.columns.end())
      key.columns.push_back({id, odbc::KeyColumn::Kind::Text, {}});
  }
  if (key.columns.empty()) {
    key.rowIdentifier = true;
    key.columns = BestRowIdentifier(dbc.get(), info.name);
  }
  if (key.columns.empty()) {
    // psqlODBC names no best row identifier for a table without a key (and fails on upper-case
    // names); PostgreSQL's own is ctid. It moves when the row is written, so a row that another
    // writer changed reads as deleted; the comparison of old values still guards every update.
    for (const auto& known : kKnownRowIdentifiers)
      if (dbmsName == known.dbms) key.columns.push_back({known.column, odbc::KeyColumn::Kind::Text, known.type});
  }
  if (key.columns.empty())
    throw odbc::LayerError(SQL_ERROR, "HYC00",
                           "Table " + info.name + " has neither a primary key, an ID column nor a row identifier: "
                           "no keyset cursor");

  // The kinds decide how a key value is bound when the row is read again.
  std::string keyProbe = "SELECT ";
  for (size_t i = 0; i < key.columns.size(); ++i) keyProbe += (i ? "," : "") + odbc::Bracket(key.columns[i].name);
  keyProbe += " FROM " + bracketedName + " WHERE 1=0";
  odbc::Statement statement(dbc.get(), Quote(keyProbe), {}, 0, odbc::kReadTextBytes, 15);
  statement.Execute();
  for (size_t i = 0; i < key.columns.size(); ++i) {
    odbc::KeyColumn& column = key.columns[i];
    column.kind = KindOf(statement.ColumnSqlType(static_cast<int>(i)));
    // Only an identifier of its own type (ctid) needs its text cast back to it.
    if (!key.rowIdentifier || column.kind != odbc::KeyColumn::Kind::Text) column.castType.clear();
  }
  statement.CloseCursor();
  return tables.emplace(bracketedTable, std::move(info)).first->second;
}
