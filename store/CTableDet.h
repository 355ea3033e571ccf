// SRVDET: the detail rows of a message (originator, recipients, note-text file, attachments).
#pragma once

#include <string>

#include "platform/odbc/CRecordset.h"

class CTableDet : public CRecordset {
 public:
  explicit CTableDet(CDatabase* pDatabase);
  ~CTableDet() override;

  double m_ID;
  double m_ID_HEAD;
  double m_TYP;
  std::string m_FNAME;
  double m_THIS_ID_HEAD;

  // Inserts one row; the record set must be open. Raises CDBException when the insert fails.
  bool AddRow(int nId, int nIdHead, int nTyp, const std::string& strFname);

  std::string GetDefaultConnect() override;  // "ODBC;DSN=Ostrenda"
  std::string GetDefaultSQL() override;      // "[SRVDET]"
  void DoFieldExchange(CFieldExchange* pFX) override;
};
