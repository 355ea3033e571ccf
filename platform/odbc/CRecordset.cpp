// The record set emulates a keyset-driven, optimistically locked cursor the same way on every
// driver, because neither driver that the project uses gives it as it stands: SQLite's driver
// turns keyset cursors into static ones, ignores unwritten columns on a positioned update and
// never sees another writer; psqlODBC shifts positions after a deletion and reports conflicts
// only as a warning. So:
//  - open runs the select of the bound columns under the filter and keeps each row's key (the
//    primary key, else the row identifier, added to the select when it is not bound); the
//    first row is read there and then (without a filter: the keys alone, then the first row);
//  - every further move reads its row again by key with a one-row select; no row back means
//    deleted;
//  - an update sends UPDATE ... SET <changed columns> WHERE <key> AND <every old value> and
//    counts only when exactly one row was changed, so another writer's change is never lost;
//  - an insert sends the assigned columns only.
// Numbers are read as the driver's text and parsed here: that text is also what a non-whole
// old value is compared with (CAST(col AS TEXT) = ?), since SQLite's driver rounds doubles to
// 15 digits and an = on the double would report false conflicts.
#include "platform/odbc/CRecordset.h"

#include <algorithm>
#include <exception>
#include <strings.h>

#include "platform/odbc/DatabaseImpl.h"
#include "platform/odbc/RowValue.h"
#include "platform/odbc/SqlText.h"

namespace {

using odbc::ComparesAsDouble;
using odbc::NumberText;
using odbc::ParamKind;
using odbc::ParseInteger;
using odbc::ParseNumber;
using odbc::SameNumber;
using odbc::Value;

struct Binding {
  std::string declared;  // as the field exchange gives it, normally bracketed
  std::string name;      // bracketed as the table spells it, learnt at the open
  bool isText = false;
  double* number = nullptr;
  std::string* text = nullptr;
};

class BindingCollector : public CFieldExchange {
 public:
  void SetFieldType(FieldType type) override { m_type = type; }
  void Double(const char* name, double& value) override {
    if (m_type == outputColumn)
      columns.push_back({name, name, false, &value, nullptr});
    else
      params.push_back(&value);
  }
  void Text(const char* name, std::string& value, int) override {
    if (m_type != outputColumn)
      throw odbc::LayerError(SQL_ERROR, "HYC00", "Text parameters are not supported by the record sets");
    columns.push_back({name, name, true, nullptr, &value});
  }
  std::vector<Binding> columns;
  std::vector<double*> params;

 private:
  FieldType m_type = outputColumn;
};

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Ends a statement's result however the reading of it ends.
struct CursorGuard {
  odbc::Statement& statement;
  ~CursorGuard() { statement.CloseCursor(); }
};

// The items joined by "," and closed by `close`: the column lists of SELECT (closed by a
// blank), SET (a blank) and INSERT (")"), as the statements have always been spelt.
std::string CommaList(const std::vector<std::string>& items, char close) {
  std::string list;
  for (const std::string& item : items) list += item + ",";
  list.back() = close;
  return list;
}

CDBException NoCurrentRecord() { return odbc::LayerError(SQL_ERROR, "24000", "No current record"); }

}  // namespace

struct CRecordset::Impl {
  CDatabase::Impl& db;
  std::vector<Binding> columns;
  std::vector<double*> params;
  bool bound = false;

  std::string source;  // the table as the record set names it, e.g. "[SRVHEAD]"
  std::string table;   // bracketed as the data source spells it, e.g. "[srvhead]"
  const odbc::TableKey* key = nullptr;
  bool appendOnly = false;  // opened only to insert: no row is read
  bool snapshot = false;    // the rows were read whole at the open, as they were then
  std::vector<std::vector<Value>> snapshotRows;
  std::vector<std::exception_ptr> snapshotErrors;  // per row: why it cannot be read, if so
  std::vector<int> keyColumnIndex;  // per key column: the bound column of that name, or -1
  std::string selectList;           // "[ID],[TEMAT] " as the select sends it
  std::string openedFilter;
  std::string sql;                  // the open statement, quoted
  std::string sqlBracketed;         // the same before the brackets are replaced
  std::string keySqlBracketed;      // the select of the keys alone, for a whole table
  std::vector<size_t> extraKeyColumns;  // key columns that are not bound, selected after them

  bool readOnly = false;
  std::vector<std::vector<Value>> keyset;

  // Where the cursor stands. Every change of place goes through Place, which also ends an edit
  // or insert in progress, so no move can leave a stale mode or row flag behind.
  enum class Cursor {
    closed,      // not open: at beginning and at end
    noRows,      // open, the selection is empty: at beginning and at end
    freshRow,    // on the row the open has just read (a MoveFirst need not read it again)
    onRow,       // on a row read by its key; image holds it
    unreadable,  // on a row whose reading raised; a move goes on past it
    deletedRow,  // on a key whose row another writer deleted
    afterLast,   // a move passed the last row
  } cursor = Cursor::closed;
  size_t position = 0;  // the keyset index of the row, for the states on a row

  enum class Mode { none, edit, add } mode = Mode::none;
  std::vector<Value> image;  // the current row as read: the old values of an update
  std::vector<Value> saved;  // the members at Edit or AddNew

  std::string* trace = nullptr;
  unsigned queryTimeout = 15;

  explicit Impl(CDatabase::Impl& database) : db(database) {}

  void Place(Cursor where, size_t at = 0) {
    cursor = where;
    position = at;
    mode = Mode::none;
    if (where == Cursor::closed) keyset.clear();
  }
  bool IsOpen() const { return cursor != Cursor::closed; }
  bool AtBeginning() const { return cursor == Cursor::closed || cursor == Cursor::noRows; }
  bool AtEnd() const { return AtBeginning() || cursor == Cursor::afterLast; }
  bool OnReadRow() const { return cursor == Cursor::freshRow || cursor == Cursor::onRow; }

  std::shared_ptr<odbc::Statement> Prepare(const std::string& bracketed, const std::vector<ParamKind>& kinds,
                                           int resultColumns) {
    return db.Prepare(db.Quote(bracketed), kinds, resultColumns, queryTimeout);
  }

  bool Fetch(odbc::Statement& statement) {
    const bool got = statement.Fetch();
    if (got && db.rowsFetched) ++*db.rowsFetched;
    return got;
  }

  void Execute(odbc::Statement& statement) {
    if (trace) *trace += statement.text() + "\n";
    if (db.beforeExecute) db.beforeExecute(statement.text());
    statement.Execute();
  }

  Value MemberValue(const Binding& b) const {
    Value v;
    if (b.isText) {
      v.text = *b.text;
      v.null = v.text.empty();
    } else {
      v.number = *b.number;
      v.null = v.number == AFX_RFX_DOUBLE_PSEUDO_NULL;
    }
    return v;
  }
  std::vector<Value> Members() const {
    std::vector<Value> values;
    values.reserve(columns.size());
    for (const Binding& b : columns) values.push_back(MemberValue(b));
    return values;
  }
  void SetMembers(const std::vector<Value>& values) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].isText)
        *columns[i].text = values[i].text;
      else
        *columns[i].number = values[i].number;
    }
  }
  void SetMembersNull() {
    for (const Binding& b : columns) {
      if (b.isText)
        b.text->clear();
      else
        *b.number = AFX_RFX_DOUBLE_PSEUDO_NULL;
    }
  }

  // "<column>=?" for one key value, with the parameter kind it needs.
  static std::string KeyColumnCondition(const odbc::KeyColumn& column, const Value& value,
                                        std::vector<ParamKind>& kinds) {
    std::string name = odbc::Bracket(column.name);
    if (value.null) return name + " IS NULL";
    switch (column.kind) {
      case odbc::KeyColumn::Kind::Integer:
        kinds.push_back(ParamKind::Int64);
        return name + "=?";
      case odbc::KeyColumn::Kind::Number:
        if (ComparesAsDouble(value.number)) {
          kinds.push_back(ParamKind::Double);
          return name + "=?";
        }
        kinds.push_back(ParamKind::Text);
        return "CAST(" + name + " AS TEXT)=?";
      case odbc::KeyColumn::Kind::Text:
        break;
    }
    kinds.push_back(ParamKind::Text);
    return column.castType.empty() ? name + "=?" : name + "=CAST(? AS " + column.castType + ")";
  }
  static void SetKeyColumnParam(odbc::Statement& statement, int& next, const odbc::KeyColumn& column,
                                const Value& value) {
    if (value.null) return;
    if (column.kind == odbc::KeyColumn::Kind::Integer)
      statement.SetInt64(next++, ParseInteger(value.text));
    else if (column.kind == odbc::KeyColumn::Kind::Number && ComparesAsDouble(value.number))
      statement.SetDouble(next++, value.number);
    else
      statement.SetText(next++, value.text);
  }

  // Runs the open statement: the bound columns and, when the key is not among them, the key
  // after them. Every row gives its key; the first row is also the current row, read now as a
  // keyset cursor reads it at the open. The other rows are read again when the cursor gets there.
  //
  // Without a filter the whole table is selected, which grows with every message stored; the
  // drivers hold a whole result in memory, so then only the keys are selected and the first row
  // is read by its key.
  //
  // Raises what reading the keys raises. A first row that cannot be read is not raised here but
  // returned, once every key is in: the record set then stands on that row as a move to a row
  // that cannot be read leaves it, so the caller can go past it.
  std::exception_ptr ReadKeyset() {
    if (appendOnly) {
      keyset.clear();
      Place(Cursor::noRows);
      return nullptr;
    }
    if (snapshot) return ReadSnapshot();
    const bool keysOnly = openedFilter.empty();
    std::vector<ParamKind> kinds(params.size(), ParamKind::Double);
    const size_t resultColumns = keysOnly ? key->columns.size() : columns.size() + extraKeyColumns.size();
    auto statement = Prepare(keysOnly ? keySqlBracketed : sqlBracketed, kinds, static_cast<int>(resultColumns));
    // The parameters go in as doubles whether or not the filter has a marker for them.
    for (size_t i = 0; i < params.size(); ++i) statement->SetDouble(static_cast<int>(i), *params[i]);
    Execute(*statement);
    keyset.clear();
    std::exception_ptr firstRowError;
    {
      CursorGuard guard{*statement};
      while (Fetch(*statement)) {
        std::vector<Value> keyValues(key->columns.size());
        for (size_t k = 0, extra = columns.size(); k < keyValues.size(); ++k) {
          int c = keysOnly ? static_cast<int>(k) : keyColumnIndex[k] >= 0 ? keyColumnIndex[k] : static_cast<int>(extra++);
          if (statement->Truncated(c)) throw odbc::LayerError(SQL_ERROR, "01004", "Data truncated: a key is too long");
          keyValues[k] = ReadValue(*statement, c, key->columns[k].kind == odbc::KeyColumn::Kind::Number);
        }
        if (keyset.empty() && !keysOnly) {
          try {
            TakeRow(*statement);
          } catch (const CDBException&) {
            firstRowError = std::current_exception();
          }
        }
        keyset.push_back(std::move(keyValues));
      }
    }
    if (keyset.empty()) {
      Place(Cursor::noRows);
    } else if (keysOnly) {
      try {
        ReadRow(0);
      } catch (const CDBException&) {
        firstRowError = std::current_exception();
      }
    } else {
      Place(firstRowError ? Cursor::unreadable : Cursor::onRow);
    }
    if (cursor == Cursor::onRow) cursor = Cursor::freshRow;
    return firstRowError;
  }

  // Every row of the open statement, whole, into memory; the record set then moves through them
  // without reading again. A row that cannot be read is kept as such and raises when reached.
  std::exception_ptr ReadSnapshot() {
    auto statement = Prepare(sqlBracketed, std::vector<ParamKind>(params.size(), ParamKind::Double),
                             static_cast<int>(columns.size()));
    for (size_t i = 0; i < params.size(); ++i) statement->SetDouble(static_cast<int>(i), *params[i]);
    Execute(*statement);
    keyset.clear();
    snapshotRows.clear();
    snapshotErrors.clear();
    {
      CursorGuard guard{*statement};
      while (Fetch(*statement)) {
        std::exception_ptr error;
        try {
          TakeRow(*statement);
        } catch (const CDBException&) {
          error = std::current_exception();
        }
        snapshotRows.push_back(image);
        snapshotErrors.push_back(error);
        keyset.emplace_back();
      }
    }
    if (keyset.empty()) {
      Place(Cursor::noRows);
      return nullptr;
    }
    try {
      ReadRow(0);
    } catch (const CDBException&) {
      return std::current_exception();
    }
    cursor = Cursor::freshRow;
    return nullptr;
  }

  // A column of the statement's current row as a value; numbers parsed from the driver's text.
  static Value ReadValue(const odbc::Statement& statement, int c, bool isNumber) {
    Value v;
    v.null = statement.IsNull(c);
    if (v.null) return v;
    v.text = statement.Text(c);
    if (isNumber) {
      odbc::NormalizeNumberText(v.text);
      v.number = ParseNumber(v.text);
    }
    return v;
  }

  // The statement's current row into image and the members.
  //
  // A text longer than the layer reads (over 255 characters of UTF-8) makes the row unreadable:
  // it raises data truncated, with that text left empty and every other column in the members,
  // so that the caller can still tell whose row it was.
  void TakeRow(const odbc::Statement& statement) {
    std::vector<Value> row(columns.size());
    std::string truncated;
    for (size_t i = 0; i < columns.size(); ++i) {
      int c = static_cast<int>(i);
      if (statement.Truncated(c)) {
        if (truncated.empty()) truncated = odbc::Unbracket(columns[i].name);
        row[i].null = true;
        continue;
      }
      row[i] = ReadValue(statement, c, !columns[i].isText);
    }
    image = std::move(row);
    SetMembersFromImage();
    if (!truncated.empty())
      throw odbc::LayerError(SQL_SUCCESS_WITH_INFO, "01004",
                             "Data truncated: column " + truncated + " holds more than " +
                                 std::to_string(odbc::kReadTextBytes) + " bytes");
  }

  void SetMembersFromImage() {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].isText)
        *columns[i].text = image[i].null ? std::string() : image[i].text;
      else
        *columns[i].number = image[i].number;
    }
  }

  std::string BracketedFilter() const {
    if (!db.quoteChar) return openedFilter;
    // The table's own columns first: a name of another table only where none of them matches.
    std::vector<std::string> names;
    for (const Binding& b : columns) names.push_back(odbc::Unbracket(b.name));
    for (std::string& known : db.KnownNames()) names.push_back(std::move(known));
    return odbc::BracketColumnNames(openedFilter, names);
  }

  // Reads the row at keyset index `at` by its key into the members and stands on it; raises
  // standing on it as an unreadable row.
  void ReadRow(size_t at) {
    Place(Cursor::unreadable, at);
    if (snapshot) {
      image = snapshotRows[at];
      SetMembersFromImage();
      if (snapshotErrors[at]) std::rethrow_exception(snapshotErrors[at]);
      Place(Cursor::onRow, at);
      return;
    }
    std::vector<ParamKind> kinds;
    std::string text = "SELECT " + selectList + " FROM " + table + " WHERE ";
    const std::vector<Value>& keyValues = keyset[position];
    for (size_t k = 0; k < key->columns.size(); ++k)
      text += (k ? " AND " : "") + KeyColumnCondition(key->columns[k], keyValues[k], kinds);
    auto statement = Prepare(text, kinds, static_cast<int>(columns.size()));
    int next = 0;
    for (size_t k = 0; k < key->columns.size(); ++k) SetKeyColumnParam(*statement, next, key->columns[k], keyValues[k]);
    Execute(*statement);
    CursorGuard guard{*statement};
    if (!Fetch(*statement)) {
      Place(Cursor::deletedRow, at);
      SetMembersNull();
      return;
    }
    TakeRow(*statement);
    Place(Cursor::onRow, at);
  }

  void RequireRow() const {
    if (!OnReadRow()) throw NoCurrentRecord();
  }
  void RequireOpen() const {
    if (!IsOpen()) throw odbc::LayerError(SQL_ERROR, "HY010", "The record set is not open");
  }
  // An edit or insert changes the members: a MoveFirst must read the row again.
  void Touch() {
    if (cursor == Cursor::freshRow) cursor = Cursor::onRow;
  }

  // Runs the open statement and stands on its first row. When the keys cannot all be read the
  // record set is closed rather than left with a partial keyset. When only the first row cannot
  // be read the record set stays open on it, as after a move to such a row: the error goes on
  // to the caller, and a move to the next row goes on past it.
  void Run() {
    std::exception_ptr firstRowError;
    try {
      firstRowError = ReadKeyset();
    } catch (...) {
      Place(Cursor::closed);
      throw;
    }
    if (firstRowError) std::rethrow_exception(firstRowError);
  }

  bool WriteEdit();
  bool WriteInsert();
};

namespace {

// A record set built without a connection opens its own with the default connect string.
CDatabase* OwnConnection(CDatabase* given, std::unique_ptr<CDatabase>& own) {
  if (given) return given;
  own = std::make_unique<CDatabase>();
  return own.get();
}

}  // namespace

CRecordset::CRecordset(CDatabase* pDatabase)
    : m_pDatabase(OwnConnection(pDatabase, m_ownDatabase)), m_impl(std::make_unique<Impl>(m_pDatabase->impl())) {
  m_impl->db.recordsets.insert(this);
}

CRecordset::~CRecordset() {
  m_impl->db.recordsets.erase(this);
}

bool CRecordset::Open(unsigned nOpenType, const char* lpszSQL, unsigned dwOptions) {
  Impl& d = *m_impl;
  if (d.IsOpen()) Close();
  if (m_ownDatabase && !m_ownDatabase->IsOpen()) m_ownDatabase->OpenEx(GetDefaultConnect(), CDatabase::noOdbcDialog);
  if (!m_pDatabase->IsOpen()) throw odbc::LayerError(SQL_ERROR, "08003", "The connection is not open");
  d.queryTimeout = m_pDatabase->m_dwQueryTimeout;
  if (!d.bound) {
    BindingCollector collector;
    DoFieldExchange(&collector);
    d.columns = std::move(collector.columns);
    d.params = std::move(collector.params);
    if (d.columns.empty()) throw odbc::LayerError(SQL_ERROR, "07009", "The record set binds no column");
    d.bound = true;
  }
  std::string source = lpszSQL && *lpszSQL ? lpszSQL : GetDefaultSQL();
  if (source.size() >= 7 && SameName(std::string_view(source).substr(0, 7), "SELECT "))
    throw odbc::LayerError(SQL_ERROR, "HYC00", "A record set is opened on a table, not on a statement");
  if (nOpenType == useDefaultType) nOpenType = m_nDefaultType;

  // The connection forgets the tables when it closes; ask again at every open (a map look-up).
  const odbc::TableInfo& info = d.db.TableOf(source);
  d.source = source;
  d.key = &info.key;
  d.table = odbc::Bracket(info.name);
  for (Binding& b : d.columns) b.name = odbc::Bracket(info.Column(odbc::Unbracket(b.declared)));
  d.keyColumnIndex.clear();
  for (const odbc::KeyColumn& column : d.key->columns) {
    int index = -1;
    for (size_t i = 0; i < d.columns.size(); ++i)
      if (odbc::Unbracket(d.columns[i].name) == column.name) index = static_cast<int>(i);
    d.keyColumnIndex.push_back(index);
  }
  std::vector<std::string> names;
  for (const Binding& b : d.columns) names.push_back(b.name);
  d.selectList = CommaList(names, ' ');
  std::vector<std::string> keyNames;
  d.extraKeyColumns.clear();
  for (size_t k = 0; k < d.key->columns.size(); ++k) {
    keyNames.push_back(odbc::Bracket(d.key->columns[k].name));
    if (d.keyColumnIndex[k] >= 0) continue;
    d.extraKeyColumns.push_back(k);
    names.push_back(keyNames.back());
  }
  d.openedFilter = m_strFilter;
  d.keySqlBracketed = "SELECT " + CommaList(keyNames, ' ') + " FROM " + d.table;
  d.sqlBracketed = "SELECT " + CommaList(names, ' ') + " FROM " + d.table;
  if (!d.openedFilter.empty()) d.sqlBracketed += " WHERE " + d.BracketedFilter();
  d.sql = d.db.Quote(d.sqlBracketed);
  d.snapshot = nOpenType == snapshot;
  d.appendOnly = (dwOptions & appendOnly) != 0;
  d.readOnly = d.db.readOnly || nOpenType == forwardOnly || d.snapshot;
  d.Run();
  return true;
}

void CRecordset::Close() {
  m_impl->Place(Impl::Cursor::closed);
}

bool CRecordset::IsOpen() const { return m_impl->IsOpen(); }

std::string CRecordset::GetSQL() const { return m_impl->sql; }

bool CRecordset::Requery() {
  Impl& d = *m_impl;
  d.RequireOpen();
  if (m_strFilter != d.openedFilter)
    return Open(d.snapshot ? snapshot : m_nDefaultType, d.source.c_str(), d.appendOnly ? appendOnly : none);
  d.Run();
  return true;
}

void CRecordset::MoveFirst() {
  Impl& d = *m_impl;
  d.RequireOpen();
  if (d.keyset.empty()) throw odbc::LayerError(SQL_NO_DATA, "02000", "No data: the record set has no rows");
  // Right after the open the first row was read a moment ago; reading it again would tell
  // nothing more, as another writer's change could as well have come just before the open.
  if (d.cursor == Impl::Cursor::freshRow) {
    d.SetMembersFromImage();
    return;
  }
  d.ReadRow(0);
}

void CRecordset::MoveNext() {
  Impl& d = *m_impl;
  d.RequireOpen();
  if (d.AtEnd()) throw odbc::LayerError(SQL_NO_DATA, "02000", "No data: already at the end");
  if (d.position + 1 >= d.keyset.size())
    d.Place(Impl::Cursor::afterLast, d.keyset.size());
  else
    d.ReadRow(d.position + 1);
}

bool CRecordset::IsBOF() const { return m_impl->AtBeginning(); }
bool CRecordset::IsEOF() const { return m_impl->AtEnd(); }
bool CRecordset::IsDeleted() const { return m_impl->cursor == Impl::Cursor::deletedRow; }

bool CRecordset::Refresh() {
  Impl& d = *m_impl;
  if (d.AtEnd()) throw NoCurrentRecord();
  d.ReadRow(d.position);
  return d.cursor != Impl::Cursor::deletedRow;
}

void CRecordset::Edit() {
  Impl& d = *m_impl;
  d.RequireRow();
  d.Touch();
  if (d.readOnly) throw odbc::LayerError(SQL_ERROR, "HY092", "The record set is read-only");
  d.saved = d.Members();
  d.mode = Impl::Mode::edit;
}

void CRecordset::AddNew() {
  Impl& d = *m_impl;
  d.Touch();
  d.RequireOpen();
  if (d.readOnly) throw odbc::LayerError(SQL_ERROR, "HY092", "The record set is read-only");
  if (d.mode != Impl::Mode::add) d.saved = d.Members();
  d.SetMembersNull();
  d.mode = Impl::Mode::add;
}

bool CRecordset::Update() {
  Impl& d = *m_impl;
  switch (d.mode) {
    case Impl::Mode::edit:
      d.RequireRow();
      return d.WriteEdit();
    case Impl::Mode::add:
      d.RequireOpen();
      return d.WriteInsert();
    case Impl::Mode::none:
      break;
  }
  throw odbc::LayerError(SQL_ERROR, "HY010", "Update without Edit or AddNew");
}

bool CRecordset::Impl::WriteEdit() {
  std::vector<size_t> changed;
  for (size_t i = 0; i < columns.size(); ++i) {
    const Binding& b = columns[i];
    bool differs = b.isText ? *b.text != saved[i].text : !SameNumber(*b.number, saved[i].number);
    if (differs) changed.push_back(i);
  }
  if (changed.empty()) {
    mode = Mode::none;
    return false;
  }

  std::vector<ParamKind> kinds;
  std::vector<std::string> assignments;
  for (size_t i : changed) {
    assignments.push_back(columns[i].name + "=?");
    kinds.push_back(columns[i].isText ? ParamKind::Text : ParamKind::Double);
  }
  std::string text = "UPDATE " + table + " SET " + CommaList(assignments, ' ');
  // The row is written only if it is still as it was read: its key and every old value.
  std::string where;
  for (size_t k = 0; k < key->columns.size(); ++k) {
    if (keyColumnIndex[k] >= 0) continue;  // a bound key column is compared with the values
    where += (where.empty() ? "" : " AND ") + KeyColumnCondition(key->columns[k], keyset[position][k], kinds);
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    const Value& old = image[i];
    if (!where.empty()) where += " AND ";
    if (old.null) {
      where += columns[i].name + " IS NULL";
    } else if (columns[i].isText) {
      where += columns[i].name + "=?";
      kinds.push_back(ParamKind::Text);
    } else if (ComparesAsDouble(old.number)) {
      where += columns[i].name + "=?";
      kinds.push_back(ParamKind::Double);
    } else {
      where += "CAST(" + columns[i].name + " AS TEXT)=?";
      kinds.push_back(ParamKind::Text);
    }
  }
  text += " WHERE " + where;

  auto statement = Prepare(text, kinds, 0);
  int next = 0;
  for (size_t i : changed) {
    Value v = MemberValue(columns[i]);
    // An empty text and the NULL marker are written as NULL, as an insert leaves them.
    if (v.null)
      statement->SetNull(next++);
    else if (columns[i].isText)
      statement->SetText(next++, v.text);
    else
      statement->SetDouble(next++, v.number);
  }
  for (size_t k = 0; k < key->columns.size(); ++k)
    if (keyColumnIndex[k] < 0) SetKeyColumnParam(*statement, next, key->columns[k], keyset[position][k]);
  for (size_t i = 0; i < columns.size(); ++i) {
    const Value& old = image[i];
    if (old.null) continue;
    if (columns[i].isText || !ComparesAsDouble(old.number))
      statement->SetText(next++, old.text);
    else
      statement->SetDouble(next++, old.number);
  }
  Execute(*statement);
  SQLLEN count = statement->RowCount();
  statement->CloseCursor();
  if (count != 1) {
    // Another writer changed or deleted the row since it was read (on SQLite also: it held the
    // lock past the busy time-out, which the driver reports as an error above). The edit stays.
    throw odbc::LayerError(SQL_ERROR, "01001",
                           "The row was changed or deleted by another writer since it was read; nothing was written");
  }
  // The written values become the old values of the next edit of this row. A fraction is
  // compared by the source's own text of it, which only a fresh read gives.
  bool reread = false;
  for (size_t i : changed) {
    Value v = MemberValue(columns[i]);
    if (!columns[i].isText && !v.null) {
      v.text = NumberText(v.number);
      reread = reread || !ComparesAsDouble(v.number);
    }
    image[i] = v;
    for (size_t k = 0; k < keyColumnIndex.size(); ++k)
      if (keyColumnIndex[k] == static_cast<int>(i)) keyset[position][k] = v;
  }
  mode = Mode::none;
  if (reread) ReadRow(position);
  return true;
}

bool CRecordset::Impl::WriteInsert() {
  std::vector<size_t> assigned;
  for (size_t i = 0; i < columns.size(); ++i)
    if (!MemberValue(columns[i]).null) assigned.push_back(i);
  if (assigned.empty()) {
    SetMembers(saved);
    mode = Mode::none;
    return false;
  }
  std::vector<ParamKind> kinds;
  std::vector<std::string> names;
  for (size_t i : assigned) {
    names.push_back(columns[i].name);
    kinds.push_back(columns[i].isText ? ParamKind::Text : ParamKind::Double);
  }
  const std::string text = "INSERT INTO " + table + " (" + CommaList(names, ')') + " VALUES (" +
                           CommaList(std::vector<std::string>(names.size(), "?"), ')');
  auto statement = Prepare(text, kinds, 0);
  int next = 0;
  for (size_t i : assigned) {
    if (columns[i].isText)
      statement->SetText(next++, *columns[i].text);
    else
      statement->SetDouble(next++, *columns[i].number);
  }
  Execute(*statement);
  SQLLEN count = statement->RowCount();
  statement->CloseCursor();
  if (count != 1 && count != -1)
    throw odbc::LayerError(SQL_ERROR, "01001", "The insert did not add exactly one row");
  // Like the class library, the current row comes back into the members after an insert.
  SetMembers(saved);
  mode = Mode::none;
  return true;
}

void CRecordset::CancelUpdate() {
  Impl& d = *m_impl;
  if (d.mode == Impl::Mode::none) return;
  d.SetMembers(d.saved);
  d.mode = Impl::Mode::none;
}

void CRecordset::SetTraceForTesting(std::string* sink) { m_impl->trace = sink; }
