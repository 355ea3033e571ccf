// The one way in which the layer calls the ODBC C API: every call's result goes through Check,
// which turns a failure into CDBException with the handle's first diagnostic record, and every
// statement execution can be traced. Handles are owned by Handle, freed exactly once.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>
#include <utility>

#include "platform/odbc/CDBException.h"

namespace odbc {

// The first diagnostic record of a handle as an exception; a generic text when there is none.
CDBException Diagnose(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* call);

// Raises when rc is neither SQL_SUCCESS nor SQL_SUCCESS_WITH_INFO. Warnings are not errors here;
// the callers that must see one (data truncation) look at the data themselves.
inline SQLRETURN Check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char* call) {
  if (!SQL_SUCCEEDED(rc)) throw Diagnose(rc, handleType, handle, call);
  return rc;
}

// ODBC_CHECK(SQLExecute, SQL_HANDLE_STMT, stmt, stmt): the call, named in its error.
#define ODBC_CHECK(fn, htype, handle, ...) ::odbc::Check(fn(__VA_ARGS__), htype, handle, #fn)

// An error of the layer itself, in the shape of a driver's.
CDBException LayerError(SQLRETURN rc, const char* sqlState, const std::string& message);

// Owns one ODBC handle of the given type.
class Handle {
 public:
  Handle() = default;
  Handle(SQLSMALLINT type, SQLHANDLE parent);  // allocates; raises on failure
  ~Handle() { Reset(); }
  Handle(Handle&& other) noexcept : m_type(other.m_type), m_handle(std::exchange(other.m_handle, nullptr)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Reset();
      m_type = other.m_type;
      m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  SQLHANDLE get() const { return m_handle; }
  SQLSMALLINT type() const { return m_type; }
  explicit operator bool() const { return m_handle != SQL_NULL_HANDLE; }
  // Frees the handle. A failure to free cannot be acted upon and is dropped: this runs from
  // destructors and after errors.
  void Reset() noexcept;

 private:
  SQLSMALLINT m_type = 0;
  SQLHANDLE m_handle = SQL_NULL_HANDLE;
};

}  // namespace odbc
