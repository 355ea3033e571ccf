// MAXY: the one row of identifier counters shared with every writer of the store.
#pragma once

#include "platform/odbc/CRecordset.h"

class CTableMaxy : public CRecordset {
 public:
  explicit CTableMaxy(CDatabase* pDatabase);
  ~CTableMaxy() override;

  double m_ID;
  double m_ID_HEAD;
  double m_ID_DET;

  std::string GetDefaultConnect() override;  // "ODBC;DSN=Ostrenda"
  std::string GetDefaultSQL() override;      // "[MAXY]"
  void DoFieldExchange(CFieldExchange* pFX) override;
};
