#include "platform/odbc/CDBException.h"

#include <algorithm>
#include <cctype>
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

bool CDBException::IsConnectionLost() const {
  if (m_strSqlState.starts_with("08")) return true;
  // Drivers do not always use class 08 for it: psqlODBC reports a connection that the server
  // closed (a restart, an administrator's command) under its own general states.
  static constexpr const char* kWords[] = {
      "server closed the connection", "connection dead", "no connection to the server",
      "could not send query", "terminating connection", "connection is not open",
      "the connection has been closed", "connection not open", "lost connection",
  };
  std::string lower = m_strError;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](const char* words) { return lower.find(words) != std::string::npos; });
}
