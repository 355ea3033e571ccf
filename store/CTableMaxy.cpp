#include "store/CTableMaxy.h"

CTableMaxy::CTableMaxy(CDatabase* pDatabase) : CRecordset(pDatabase) {
  m_ID = 0;
  m_ID_HEAD = 0;
  m_ID_DET = 0;
  m_nDefaultType = dynaset;
}

CTableMaxy::~CTableMaxy() = default;

std::string CTableMaxy::GetDefaultConnect() { return "ODBC;DSN=Ostrenda"; }

std::string CTableMaxy::GetDefaultSQL() { return "[MAXY]"; }

void CTableMaxy::DoFieldExchange(CFieldExchange* pFX) {
  pFX->SetFieldType(CFieldExchange::outputColumn);
  RFX_Double(pFX, "[ID]", m_ID);
  RFX_Double(pFX, "[ID_HEAD]", m_ID_HEAD);
  RFX_Double(pFX, "[ID_DET]", m_ID_DET);
}
