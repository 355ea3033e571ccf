#include "store/CTableHead.h"

CTableHead::CTableHead(CDatabase* pDatabase) : CRecordset(pDatabase) {
  m_ID = 0;
  m_STATUS = 0;
  m_THIS_STATUS = 0;
  m_nDefaultType = dynaset;
}

CTableHead::~CTableHead() = default;

std::string CTableHead::GetDefaultConnect() { return "ODBC;DSN=Ostrenda"; }

std::string CTableHead::GetDefaultSQL() { return "[SRVHEAD]"; }

void CTableHead::DoFieldExchange(CFieldExchange* pFX) {
  pFX->SetFieldType(CFieldExchange::outputColumn);
  RFX_Double(pFX, "[ID]", m_ID);
  RFX_Text(pFX, "[TEMAT]", m_TEMAT);
  RFX_Text(pFX, "[TYP]", m_TYP);
  RFX_Double(pFX, "[STATUS]", m_STATUS);
  RFX_Text(pFX, "[DATA]", m_DATA);
  pFX->SetFieldType(CFieldExchange::inputParam);
  RFX_Double(pFX, "[THIS_STATUS]", m_THIS_STATUS);
}

bool CTableHead::AddRow(int nId, int nStatus, const std::string& strTemat, const std::string& strData,
                        const std::string& strTyp) {
  AddNew();
  m_ID = nId;
  m_STATUS = nStatus;
  m_TEMAT = strTemat;
  m_DATA = strData;
  m_TYP = strTyp;
  Update();
  return true;
}
