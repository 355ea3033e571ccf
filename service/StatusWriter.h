// Writing the STATUS of the current SRVHEAD row after a send, with the bounded retry that keeps
// the service thread from being busy without end when the store refuses.
#pragma once

#include "service/ServiceContext.h"

enum class StatusWrite {
  written,   // the row holds the status now (or held it already)
  rowGone,   // the row was deleted by another writer: nothing left to mark
  refused,   // the store kept refusing for the whole retry limit
};

// Edits the current head row and writes status. A refused write is followed by the 800 Hz tone
// and another attempt until the retry limit: each attempt reads the row again first, so that a
// change by another writer (which made the first write fail) is kept and the status is written
// onto it. Raises nothing.
StatusWrite WriteHeadStatus(ServiceContext& ctx, int status);
