// What the outgoing pass carries over from one pass to the next.
#pragma once

#include <chrono>
#include <map>

struct OutgoingState {
  // Head rows whose message went out but whose status the store refused for longer than
  // statusRetryLimit: ID -> the status to write. They are written first thing in the next
  // passes, and such a row is not sent again meanwhile. Lost when the program ends.
  std::map<double, int> unwrittenStatus;

  // Queued head rows whose message was refused for now (or whose note file could not be read):
  // ID -> the failed attempts so far. Kept in memory only: a restart gives a message more
  // attempts, never fewer.
  std::map<double, int> attempts;

  // How long one status write is retried (each retry after the 800 Hz tone) before it is put
  // aside. The thread is busy meanwhile, so the window waits that long at most.
  std::chrono::milliseconds statusRetryLimit{std::chrono::seconds(10)};
};
