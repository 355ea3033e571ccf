// One transaction on a connection, rolled back unless committed: whatever leaves the scope
// early (an error, a return) leaves nothing of the transaction's writes behind.
#pragma once

#include "platform/odbc/CDatabase.h"

class Transaction {
 public:
  // Begins the transaction; raises CDBException as CDatabase::BeginTrans does.
  explicit Transaction(CDatabase& db) : m_db(db) { m_db.BeginTrans(); }
  ~Transaction() {
    if (m_ended) return;
    try {
      m_db.Rollback();
    } catch (const CDBException&) {
      // The connection is gone: the source drops what was not committed on its own.
    }
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // Commits; raises CDBException when the source refuses, with the transaction rolled back.
  void Commit() {
    m_ended = true;
    m_db.CommitTrans();
  }

 private:
  CDatabase& m_db;
  bool m_ended = false;
};
