#include "service/StatusWriter.h"

#include <exception>
#include <string>
#include <thread>

#include "platform/odbc/CDBException.h"
#include "platform/tone/Tone.h"
#include "service/IncomingError.h"

namespace {

constexpr unsigned kRefusedToneHz = 800;
constexpr std::chrono::milliseconds kRefusedTone{50};

std::string Where(double id, int status) {
  return "SRVHEAD ID " + std::to_string(static_cast<long long>(id)) + ": status " + std::to_string(status) +
         " write";
}

// Leaves edit mode after a failed attempt, so that the next attempt starts from the row as the
// store holds it. A failure here changes nothing: the next attempt re-reads the row anyway.
void LeaveEdit(CTableHead& head) {
  try {
    head.CancelUpdate();
  } catch (const std::exception&) {
  }
}

}  // namespace

StatusWrite WriteHeadStatus(ServiceContext& ctx, int status) {
  CTableHead& head = ctx.head;
  const double id = head.m_ID;
  const auto deadline = std::chrono::steady_clock::now() + ctx.outgoing.statusRetryLimit;
  for (int attempt = 0;; ++attempt) {
    try {
      if (attempt > 0 && !head.Refresh()) return StatusWrite::rowGone;
      head.Edit();
      head.m_STATUS = status;
      head.Update();  // false: the row held this status already, which is as good
      return StatusWrite::written;
    } catch (const std::exception& e) {
      // The first refusal and the last say what happened; the ones between add nothing.
      if (attempt == 0) ctx.Report(Where(id, status), DescribeError(e));
      LeaveEdit(head);
      // No attempt can succeed on a connection that is gone: the status waits for the
      // connection that the next cycle opens.
      const auto* db = dynamic_cast<const CDBException*>(&e);
      if (db && db->IsConnectionLost()) {
        ctx.Report(Where(id, status), "the connection is lost; kept until the next pass, the message is not sent again");
        return StatusWrite::refused;
      }
    }
    const auto toneStart = std::chrono::steady_clock::now();
    Beep(kRefusedToneHz, static_cast<unsigned>(kRefusedTone.count()));
    // The tone is the only pause between attempts; where it is silent (no sound device) the
    // same time is waited, so a refusing store is not hammered in a tight loop.
    std::this_thread::sleep_until(toneStart + kRefusedTone);
    if (std::chrono::steady_clock::now() >= deadline) {
      ctx.Report(Where(id, status), "still refused after " + std::to_string(attempt + 1) +
                                        " attempts; kept until the next pass, the message is not sent again");
      return StatusWrite::refused;
    }
  }
}
