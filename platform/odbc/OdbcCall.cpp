#include "platform/odbc/OdbcCall.h"

#include <string>

namespace odbc {

CDBException Diagnose(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* call) {
  SQLCHAR state[6] = {0};
  SQLINTEGER native = 0;
  SQLCHAR text[1024] = {0};
  SQLSMALLINT textLength = 0;
  if (handle != SQL_NULL_HANDLE &&
      SQL_SUCCEEDED(SQLGetDiagRec(handleType, handle, 1, state, &native, text, sizeof text, &textLength))) {
    return CDBException(rc, reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text));
  }
  if (rc == SQL_NO_DATA) return CDBException(rc, "02000", 0, std::string(call) + ": no data");
  if (rc == SQL_INVALID_HANDLE) return CDBException(rc, "HY000", 0, std::string(call) + ": invalid handle");
  return CDBException(rc, "HY000", 0, std::string(call) + " failed without a diagnostic");
}

CDBException LayerError(SQLRETURN rc, const char* sqlState, const std::string& message) {
  return CDBException(rc, sqlState, 0, message);
}

Handle::Handle(SQLSMALLINT type, SQLHANDLE parent) : m_type(type) {
  SQLHANDLE handle = SQL_NULL_HANDLE;
  SQLRETURN rc = SQLAllocHandle(type, parent, &handle);
  if (!SQL_SUCCEEDED(rc)) {
    SQLSMALLINT parentType = type == SQL_HANDLE_ENV   ? SQL_HANDLE_ENV
                             : type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV
                                                      : SQL_HANDLE_DBC;
    throw Diagnose(rc, parentType, parent, "SQLAllocHandle");
  }
  m_handle = handle;
}

void Handle::Reset() noexcept {
  if (m_handle == SQL_NULL_HANDLE) return;
  if (m_type == SQL_HANDLE_DBC) SQLDisconnect(m_handle);  // harmless when not connected
  SQLFreeHandle(m_type, m_handle);
  m_handle = SQL_NULL_HANDLE;
}

}  // namespace odbc
