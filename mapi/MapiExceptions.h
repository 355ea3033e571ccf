// What a rejected mail-control operation raises: COleDispatchException when the mail system
// refused the call (its error code and text), COleException for any other failure.
#pragma once

#include <string>

#include "platform/CException.h"

class COleDispatchException : public CException {
 public:
  COleDispatchException(long code, const std::string& description)
      : CException(description), m_wCode(code), m_strDescription(description) {}
  long m_wCode;
  std::string m_strDescription;
};

class COleException : public CException {
 public:
  explicit COleException(long sc, const std::string& what = "mail operation failed")
      : CException(what), m_sc(sc) {}
  long m_sc;
};
