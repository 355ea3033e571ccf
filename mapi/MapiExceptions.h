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

// What Send raises when the message was not taken: the refusal as above, and what it means for
// this message and the ones waiting after it.
class CMapiSendException : public COleDispatchException {
 public:
  enum Outcome {
    routeDown,       // nothing can be sent now (no connection, login refused, ...): send nothing
                     // more until later; this message was not refused
    refusedForNow,   // this message was refused for now (a 4xx reply): it may be tried again
    refusedForGood,  // this message will never be taken (a 5xx reply, an unusable address)
  };
  CMapiSendException(long code, const std::string& description, Outcome outcome)
      : COleDispatchException(code, description), m_nOutcome(outcome) {}
  Outcome m_nOutcome;
};
