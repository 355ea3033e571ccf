// The database service thread: an endless cycle of the outgoing pass, the incoming pass and a
// sleep of the configured number of minutes.
#pragma once

#include <chrono>
#include <functional>

// Entry of the service thread, given the CServiceParams record. Returns -1 at once for a null
// record; otherwise cycles until the record's gate is shut down, then returns 0.
int ServiceThreadProc(void* pParam);

namespace service {

// Test seams. Both are set before the thread starts and left alone while it runs.
// The length of one minute of the interval (tests shorten it); nullopt-like zero restores 60 s.
void SetMinuteForTesting(std::chrono::milliseconds minute);

// Replaces the two passes; an empty function leaves that pass out. Null restores the real ones.
struct PassOverride {
  std::function<void()> outgoing;
  std::function<void()> incoming;
};
void SetPassesForTesting(const PassOverride* passes);

}  // namespace service
