#include "service/IncomingError.h"

#include "mapi/MapiExceptions.h"
#include "platform/odbc/CDBException.h"

std::string DescribeError(const std::exception& e) {
  if (const auto* db = dynamic_cast<const CDBException*>(&e)) {
    std::string text = db->m_strSqlState.empty() ? "database error" : "SQLSTATE " + db->m_strSqlState;
    if (db->m_nNativeError != 0) text += " (native " + std::to_string(db->m_nNativeError) + ")";
    return text + ": " + (db->m_strError.empty() ? std::string(db->what()) : db->m_strError);
  }
  if (const auto* dispatch = dynamic_cast<const COleDispatchException*>(&e))
    return "mail error " + std::to_string(dispatch->m_wCode) + ": " + dispatch->m_strDescription;
  if (const auto* ole = dynamic_cast<const COleException*>(&e))
    return "mail failure " + std::to_string(ole->m_sc) + ": " + ole->what();
  return e.what();
}
