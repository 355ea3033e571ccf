#include "platform/odbc/CDBException.h"

#include <utility>

namespace {

std::string Describe(const std::string& sqlState, const std::string& message) {
  if (sqlState.empty()) return message;
  return "[" + sqlState + "] " + message;
}

}  // namespace

CDBException::CDBException(short retCode, std::string sqlState, long nativeError, std::string message)
    : CException(Describe(sqlState, message)),
      m_nRetCode(retCode),
      m_strSqlState(std::move(sqlState)),
      m_nNativeError(nativeError),
      m_strError(std::move(message)) {}
