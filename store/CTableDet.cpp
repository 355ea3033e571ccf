#include "store/CTableDet.h"

CTableDet::CTableDet(CDatabase* pDatabase) : CRecordset(pDatabase) {
  m_ID = 0;
  m_ID_HEAD = 0;
  m_TYP = 0;
  m_THIS_ID_HEAD = 0;
  m_nDefaultType = dynaset;
}

CTableDet::~CTableDet() = default;

std::string CTableDet::GetDefaultConnect() { return "ODBC;DSN=Ostrenda"; }

std::string CTableDet::GetDefaultSQL() { return "[SRVDET]"; }

void CTableDet::DoFieldExchange(CFieldExchange* pFX) {
  pFX->SetFieldType(CFieldExchange::outputColumn);
  RFX_Double(pFX, "[ID]", m_ID);
  RFX_Double(pFX, "[ID_HEAD]", m_ID_HEAD);
  RFX_Double(pFX, "[TYP]", m_TYP);
  RFX_Text(pFX, "[FNAME]", m_FNAME);
  pFX->SetFieldType(CFieldExchange::inputParam);
  RFX_Double(pFX, "[THIS_ID_HEAD]", m_THIS_ID_HEAD);
}

bool CTableDet::AddRow(int nId, int nIdHead, int nTyp, const std::string& strFname) {
  AddNew();
  m_ID = nId;
  m_ID_HEAD = nIdHead;
  m_TYP = nTyp;
  m_FNAME = strFname;
  Update();
  return true;
}
