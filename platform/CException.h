// Base of every error that the platform layers raise: the store (CDBException) and the mail
// controls (COleDispatchException, COleException). Callers that must treat every failure of an
// operation alike catch this base.
#pragma once

#include <stdexcept>
#include <string>

class CException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
