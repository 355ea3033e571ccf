// Reservation of head and detail identifiers from the counter row of MAXY.
#pragma once

#include <atomic>

class CTableMaxy;

// rs must be closed. On entry nHeads and nDets hold how many identifiers are wanted; on return
// the first head and the first detail identifier reserved. A refused write-back sounds 900 Hz
// for 50 ms and starts over from a fresh read. Raises CDBException when the counters cannot be
// read (no row, a NULL counter) or when the attempts give up (bounded; at once when *pStop is
// set); nothing is reserved then. rs is closed again on every way out.
void AllocateIds(CTableMaxy& rs, int& nHeads, int& nDets, const std::atomic<bool>* pStop = nullptr);
