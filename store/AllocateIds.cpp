#include "store/AllocateIds.h"

#include <chrono>
#include <climits>

#include "platform/tone/Tone.h"
#include "store/CTableMaxy.h"

namespace {

// A write-back that keeps being refused (the connection lost, no right to write MAXY) must not
// hold the service thread for ever. Honest contention clears in a few attempts: every refusal
// means that another writer's allocation went through.
constexpr int kMaxAttempts = 200;
constexpr auto kMaxTime = std::chrono::seconds(60);

// Closes the record set however an attempt ends, so the next allocation can open it again.
struct CloseOnExit {
  CTableMaxy& rs;
  ~CloseOnExit() { rs.Close(); }
};

int FirstId(double counter, int count) {
  if (counter == AFX_RFX_DOUBLE_PSEUDO_NULL)
    throw CDBException(-1, "22002", 0, "MAXY holds a NULL counter: no identifiers can be reserved");
  // Past the 32-bit range the identifiers would convert to 0 and repeat ones already handed out.
  if (!(counter >= static_cast<double>(INT_MIN) && counter + count <= static_cast<double>(INT_MAX)))
    throw CDBException(-1, "22003", 0, "The MAXY counter is outside the range of identifiers");
  return DoubleToInt32(counter) + 1;
}

}  // namespace

void AllocateIds(CTableMaxy& rs, int& nHeads, int& nDets, const std::atomic<bool>* pStop) {
  const int heads = nHeads;
  const int dets = nDets;
  const auto deadline = std::chrono::steady_clock::now() + kMaxTime;
  for (int attempt = 1;; ++attempt) {
    CloseOnExit closer{rs};
    // Opening, reaching the row and starting the edit are not retried: their errors go to the
    // caller with nothing written.
    rs.Open();
    rs.MoveFirst();
    rs.Edit();
    const int firstHead = FirstId(rs.m_ID_HEAD, heads);
    const int firstDet = FirstId(rs.m_ID_DET, dets);
    rs.m_ID_HEAD += heads;
    rs.m_ID_DET += dets;
    try {
      rs.Update();
    } catch (const CDBException&) {
      // Refused: another writer took identifiers since the read. Start over from a fresh read.
      Beep(900, 50);
      if (attempt >= kMaxAttempts || std::chrono::steady_clock::now() >= deadline ||
          (pStop && pStop->load()))
        throw;
      continue;
    }
    nHeads = firstHead;
    nDets = firstDet;
    return;
  }
}
