// SRVHEAD: one head row per message, queued by clients or stored by the incoming pass.
#pragma once

#include <string>

#include "platform/odbc/CRecordset.h"

class CTableHead : public CRecordset {
 public:
  explicit CTableHead(CDatabase* pDatabase);
  ~CTableHead() override;

  double m_ID;
  std::string m_TEMAT;
  std::string m_TYP;
  double m_STATUS;
  std::string m_DATA;
  double m_THIS_STATUS;

  // Inserts one row; the record set must be open. Raises CDBException when the insert fails;
  // true says only that nothing was raised.
  bool AddRow(int nId, int nStatus, const std::string& strTemat, const std::string& strData,
              const std::string& strTyp);

  std::string GetDefaultConnect() override;  // "ODBC;DSN=Ostrenda"
  std::string GetDefaultSQL() override;      // "[SRVHEAD]"
  void DoFieldExchange(CFieldExchange* pFX) override;
};
