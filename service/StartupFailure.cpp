#include "service/StartupFailure.h"

#include "service/IncomingError.h"

std::string SignOnFailureText(const std::exception& e) {
  return "cannot sign on to the mail system: " + DescribeError(e);
}

std::string OpenFailureText(const std::string& connect, const std::string& why) {
  return "cannot open the data source (" + connect + "): " + why;
}
