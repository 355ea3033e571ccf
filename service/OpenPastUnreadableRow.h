// Opening a record set that a pass uses even when its first row cannot be read.
#pragma once

#include <exception>

#include "platform/odbc/CRecordset.h"

// A first row that cannot be read (a client wrote a text longer than a column holds) raises from
// the open with the record set left open on it; the pass goes on past that row, since one bad row
// of another writer must not stop the service for good. Raised with the record set closed, the
// open itself failed, and that is raised on.
inline bool OpenPastAnUnreadableFirstRow(CRecordset& rs) {
  try {
    return rs.Open();
  } catch (const std::exception&) {
    if (!rs.IsOpen()) throw;
    return true;
  }
}
