// A record set over one table, with keyset-driven rows and optimistic concurrency that behave
// the same on every driver (the layer emulates what a driver does not give).
//
// Built over a CDatabase that it does not own and that must outlive it (built over none, it
// opens its own with GetDefaultConnect() at the first Open). Used by one thread.
// Every failing operation raises CDBException; nothing is caught here.
//
// Derived classes hold one member per column and describe them in DoFieldExchange with
// RFX_Double and RFX_Text (output columns, in binding order), then the parameter members
// after SetFieldType(CFieldExchange::inputParam).
#pragma once

#include <memory>
#include <string>

#include "platform/odbc/CDatabase.h"

// Number columns read as NULL hold this marker; an insert leaves out a number still holding it.
inline constexpr double AFX_RFX_DOUBLE_PSEUDO_NULL = -9.123e19;

// The whole-number conversion of the store: truncation toward zero; the NULL marker, NaN and
// anything outside the 32-bit range give 0.
int DoubleToInt32(double value);

class CFieldExchange {
 public:
  enum FieldType { outputColumn, inputParam };
  virtual ~CFieldExchange() = default;
  virtual void SetFieldType(FieldType type) = 0;
  virtual void Double(const char* name, double& value) = 0;
  virtual void Text(const char* name, std::string& value, int maxLength) = 0;
};

inline void RFX_Double(CFieldExchange* pFX, const char* name, double& value) { pFX->Double(name, value); }
inline void RFX_Text(CFieldExchange* pFX, const char* name, std::string& value, int maxLength = 255) {
  pFX->Text(name, value, maxLength);
}

class CRecordset {
 public:
  // dynaset: keyset-driven, rows read again by key at every move. snapshot: every selected row
  // read whole at the open, in one statement, and moved through as it was then (never deleted);
  // read-only here. forwardOnly: a read-only dynaset.
  enum OpenType : unsigned { dynaset = 0, snapshot = 1, forwardOnly = 3, useDefaultType = 0xFFFFFFFF };
  // appendOnly: opened only to insert with AddNew; no row is read, whatever the filter, so the
  // open costs the same however many rows the table holds. The record set stands at beginning
  // and at end at once.
  enum Options : unsigned { none = 0, appendOnly = 0x8 };

  explicit CRecordset(CDatabase* pDatabase);
  virtual ~CRecordset();
  CRecordset(const CRecordset&) = delete;
  CRecordset& operator=(const CRecordset&) = delete;

  // Runs the statement built from the binding list, the default statement and m_strFilter, and
  // reads the first row. True when open. At the first open of a table on a connection, the table
  // and its columns are looked up in the data source whatever case it keeps them in (an exact
  // match wins), and every statement then names them so; bracketed or bare names of the table's
  // columns in the filter too, and names of tables opened before on the connection. A row that
  // cannot be read (a text of more than 1,020 bytes) raises data truncated. Raises with the record set closed when the statement
  // fails; raises with it open, standing on the first row as MoveNext leaves a row that cannot
  // be read, when only that row cannot be read (IsEOF false, MoveNext goes on to the next row).
  virtual bool Open(unsigned nOpenType = useDefaultType, const char* lpszSQL = nullptr, unsigned dwOptions = none);
  virtual void Close();
  bool IsOpen() const;

  // Runs the statement again with the parameters' current values and reads the first row;
  // raises as Open does.
  bool Requery();

  void MoveFirst();
  void MoveNext();
  bool IsBOF() const;
  bool IsEOF() const;
  // True when the current row was deleted by another writer after the open.
  bool IsDeleted() const;

  // Re-reads the current row from the data source by its key, dropping an edit in progress;
  // false (and IsDeleted) when the row no longer exists.
  bool Refresh();

  void Edit();
  void AddNew();
  // Writes the changed (edit) or assigned (insert) columns. False when there was nothing to
  // write. Raises when the data source refuses, also when another writer changed or deleted the
  // row since it was read; the record set then stays in edit or insert mode.
  bool Update();
  // Leaves edit or insert mode without writing.
  void CancelUpdate();

  // The statement of the open as built from the binding list, the table and the filter, with
  // the brackets replaced. The rows themselves are read by key (see CRecordset.cpp).
  std::string GetSQL() const;

  // Tests: every statement executed from now on is appended to *sink, one per line. Null: none.
  void SetTraceForTesting(std::string* sink);

  std::string m_strFilter;
  unsigned m_nDefaultType = dynaset;

 private:
  // Declared before m_pDatabase, which may point to it.
  std::unique_ptr<CDatabase> m_ownDatabase;  // only when built without a connection

 protected:
  virtual std::string GetDefaultConnect() = 0;
  virtual std::string GetDefaultSQL() = 0;
  virtual void DoFieldExchange(CFieldExchange* pFX) = 0;

  CDatabase* m_pDatabase;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
