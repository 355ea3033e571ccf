// The error that every failing operation of the ODBC layer raises.
#pragma once

#include <string>

#include "platform/CException.h"

class CDBException : public CException {
 public:
  // retCode: the ODBC return code (SQL_ERROR, SQL_NO_DATA, ...); sqlState: the five-character
  // SQLSTATE ("" when the driver gave none); nativeError: the driver's own code; message: the
  // driver's text. A password is never part of any of them.
  CDBException(short retCode, std::string sqlState, long nativeError, std::string message);

  // The connection under the failed call is gone (SQLSTATE class 08, or the driver's own words
  // for a connection the server closed): nothing more can be done on it until it is opened
  // again.
  bool IsConnectionLost() const;

  short m_nRetCode;
  std::string m_strSqlState;
  long m_nNativeError;
  std::string m_strError;
};
