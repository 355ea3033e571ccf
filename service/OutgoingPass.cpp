// The outgoing half of a cycle: every queued SRVHEAD row (STATUS 0) with at least one primary
// recipient is composed from its SRVDET rows, sent, and marked 1 (sent) or 4 (sending failed).
//
// Failures are classified by what they spoil:
// - one row that cannot be read, or one message that cannot be composed: that row is passed
//   over (it stays queued and is tried again in the next pass) and the pass goes on;
// - a message the mail system refused for good: the row is marked 4;
// - a message refused for now, or whose note file cannot be read: the row stays queued and is
//   tried again in the next passes, until it has failed so 1 + the retry count times; then 4;
// - the route is down (no connection to the mail server, a sendmail program that cannot take
//   mail now, ...): no status is written, and nothing more is sent until the next pass, since
//   every message would meet the same outage;
// - the head record set (open, move) or a status the store keeps refusing: the pass ends, closing
//   what it opened, and the cycle goes on. Sending more messages whose status cannot be recorded
//   would only pile up messages that could go out twice.
#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "mapi/CMapiMessages.h"
#include "mapi/MapiExceptions.h"
#include "platform/CException.h"
#include "platform/odbc/CRecordset.h"
#include "service/IncomingError.h"
#include "service/OpenPastUnreadableRow.h"
#include "service/ServiceContext.h"
#include "service/StatusWriter.h"
#include "store/NoteFile.h"
#include "store/TableCodes.h"

namespace {

std::string HeadWhere(double id, const std::string& step) {
  return "SRVHEAD ID " + std::to_string(static_cast<long long>(id)) + ": " + step;
}

// Closes a record set whether or not it is open; a failure to close has nothing left to spoil.
void CloseQuietly(CRecordset& rs) {
  try {
    if (rs.IsOpen()) rs.Close();
  } catch (const std::exception&) {
  }
}

class OutgoingPass {
 public:
  explicit OutgoingPass(ServiceContext& ctx) : m_ctx(ctx), m_head(ctx.head), m_det(ctx.det) {}

  void Run() {
    if (!OpenTables()) return;
    if (WriteUnwrittenStatuses() && Rewind()) SendQueued();
    // Detail first, then head, as they were opened the other way round.
    CloseQuietly(m_det);
    CloseQuietly(m_head);
  }

 private:
  enum class Step { next, endPass };

  // The detail rows of one queued head, in the order the data source returned them; or why one
  // of them could not be read.
  struct Details {
    struct Row {
      double typ;
      std::string fname;
    };
    std::vector<Row> rows;
    std::exception_ptr unreadable;
  };

  bool OpenTables() {
    m_head.m_strFilter = "STATUS = ?";
    m_head.m_THIS_STATUS = STATUS_QUEUED;
    // The detail rows of every queued head in one statement, read whole at the open: one read
    // per pass whatever the queue's length, and no scan of SRVDET per message where the
    // client's schema has no index on ID_HEAD. The subquery names the heads' table, which the
    // head record set has just looked up on this connection.
    m_det.m_strFilter = "ID_HEAD IN (SELECT ID FROM SRVHEAD WHERE STATUS = ?)";
    m_det.m_THIS_ID_HEAD = STATUS_QUEUED;
    // A record set left open by a pass that could not close it is opened afresh.
    CloseQuietly(m_det);
    CloseQuietly(m_head);
    try {
      // Past an unreadable first head row, Rewind meets it again, reports it and passes it over;
      // the detail record set is requeried for every head before it is read.
      if (!OpenPastAnUnreadableFirstRow(m_head)) {
        m_ctx.Report("outgoing pass: open", "the queued messages could not be opened");
      } else if (!ReadDetails()) {
        m_ctx.Report("outgoing pass: open", "the detail rows could not be opened");
      } else {
        return true;
      }
    } catch (const std::exception& e) {
      m_ctx.Report("outgoing pass: open", DescribeError(e));
    }
    // The head record set too, when only the detail one failed.
    CloseQuietly(m_det);
    CloseQuietly(m_head);
    return false;
  }

  // Every detail row of the queued heads, grouped by head. A row that cannot be read is set
  // against its head (the record set still gives its numbers), whose message then stays queued.
  bool ReadDetails() {
    std::exception_ptr error;
    try {
      if (!m_det.Open(CRecordset::snapshot)) return false;
    } catch (const std::exception&) {
      if (!m_det.IsOpen()) throw;
      error = std::current_exception();
    }
    while (!m_det.IsEOF()) {
      Details& details = m_details[m_det.m_ID_HEAD];
      if (error)
        details.unreadable = error;
      else
        details.rows.push_back({m_det.m_TYP, m_det.m_FNAME});
      error = nullptr;
      try {
        m_det.MoveNext();
      } catch (const std::exception&) {
        error = std::current_exception();  // standing on that row: the loop sets it against its head
      }
    }
    m_det.Close();
    return true;
  }

  // To the first row; false when the head record set cannot be moved at all.
  bool Rewind() {
    if (m_head.IsBOF()) return true;  // nothing queued
    try {
      m_head.MoveFirst();
      return true;
    } catch (const std::exception& e) {
      m_ctx.Report("outgoing pass: a queued row that cannot be read", DescribeError(e));
      m_passedOver = true;
      // The first row may be one that cannot be read: pass it over like any other.
      return Advance();
    }
  }

  // Moves to the next head row, passing over rows that cannot be read. False when the record
  // set cannot be moved on at all (the pass then ends).
  bool Advance() {
    // Bounded: each failed move still advances the position, and the keyset is finite; the
    // count only guards against a layer that would not advance.
    for (int failures = 0; failures < kMaxUnreadableInARow; ++failures) {
      try {
        m_head.MoveNext();
        return true;
      } catch (const std::exception& e) {
        m_ctx.Report("outgoing pass: a queued row that cannot be read", DescribeError(e));
        m_passedOver = true;
        if (m_head.IsEOF()) return true;
      }
    }
    return false;
  }

  // Statuses that earlier passes could not write, written before anything is sent. Returns
  // false when the store still refuses them: then nothing is sent in this pass.
  bool WriteUnwrittenStatuses() {
    auto& unwritten = m_ctx.outgoing.unwrittenStatus;
    if (unwritten.empty() || m_head.IsBOF()) {
      unwritten.clear();  // none of those rows is queued any more
      return true;
    }
    std::set<double> seen;
    if (!Rewind()) return false;
    while (!m_head.IsEOF()) {
      if (!m_head.IsDeleted()) {
        const auto it = unwritten.find(m_head.m_ID);
        if (it != unwritten.end()) {
          seen.insert(it->first);
          const StatusWrite result = WriteHeadStatus(m_ctx, it->second);
          if (result == StatusWrite::refused) return false;
          // Still in this pass's keyset: the sending loop below must pass it over.
          m_handled.insert(it->first);
          unwritten.erase(it);
        }
      }
      const bool moved = Advance();
      if (!moved) return false;
    }
    // A row that is no longer queued was deleted or given another status by another writer:
    // nothing is left to write, and it will not be selected for sending again. Unless a row
    // could not be read: it may be one of them, still queued.
    if (!m_passedOver)
      std::erase_if(unwritten, [&](const auto& entry) { return !seen.contains(entry.first); });
    return true;
  }

  void SendQueued() {
    while (!m_ctx.params.m_bStop && !m_head.IsEOF()) {
      if (!m_head.IsDeleted()) m_queued.insert(m_head.m_ID);
      if (HandleHead() == Step::endPass) return;
      if (!Advance()) return;
    }
    // The attempts of rows that left the queue (sent, failed, deleted by a client) are forgotten,
    // unless a row could not be read: it may be one of them, still queued.
    if (!m_ctx.params.m_bStop && !m_passedOver)
      std::erase_if(m_ctx.outgoing.attempts, [&](const auto& entry) { return !m_queued.contains(entry.first); });
  }

  // The status after one more failed attempt of a message that may be tried again: 0 (stays
  // queued, nothing written) until it has failed 1 + N times, N being the retry count; then 4.
  int CountFailedAttempt(double id) {
    const int allowed = 1 + std::max(m_ctx.params.m_nRetries.load(), 0);
    const int failed = ++m_ctx.outgoing.attempts[id];
    if (failed < allowed) return STATUS_QUEUED;
    m_ctx.outgoing.attempts.erase(id);
    return STATUS_FAILED;
  }

  Step HandleHead() {
    if (m_head.IsDeleted()) return Step::next;  // removed by a client after the open
    const double id = m_head.m_ID;
    // Sent already: its status is kept for a later pass, or was written earlier in this one.
    if (m_ctx.outgoing.unwrittenStatus.contains(id) || m_handled.contains(id)) return Step::next;

    bool send = false;
    m_noteUnreadable = false;
    try {
      send = Compose(id);
    } catch (const std::exception& e) {
      m_ctx.Report(HeadWhere(id, "compose"), DescribeError(e));
      return Step::next;  // stays queued
    }
    if (!send) return Step::next;

    int status = STATUS_SENT;
    if (m_noteUnreadable) {
      // Sending without its text would deliver a message that says nothing, for good.
      status = CountFailedAttempt(id);
      m_ctx.Report(HeadWhere(id, "note file"), "the note file cannot be read; " + AttemptOutcome(status));
    } else {
      try {
        m_ctx.messages.Send(false);
      } catch (const CMapiSendException& e) {
        if (e.m_nOutcome == CMapiSendException::routeDown) {
          m_ctx.Report(HeadWhere(id, "send"), DescribeError(e) +
                                                  "; nothing more is sent in this pass, the queue waits for the next");
          return Step::endPass;
        }
        status = e.m_nOutcome == CMapiSendException::refusedForNow ? CountFailedAttempt(id) : STATUS_FAILED;
        m_ctx.Report(HeadWhere(id, "send"), DescribeError(e) + "; " + AttemptOutcome(status));
      } catch (const std::exception& e) {
        status = STATUS_FAILED;
        m_ctx.Report(HeadWhere(id, "send"), DescribeError(e));
      }
    }
    if (status == STATUS_QUEUED) {
      ++m_ctx.summary.deferred;
      return Step::next;
    }
    if (status == STATUS_SENT) {
      ++m_ctx.summary.sent;
      m_ctx.outgoing.attempts.erase(id);
    } else {
      ++m_ctx.summary.failed;
    }

    if (WriteHeadStatus(m_ctx, status) == StatusWrite::refused) {
      m_ctx.outgoing.unwrittenStatus[id] = status;
      return Step::endPass;
    }
    return Step::next;
  }

  static std::string AttemptOutcome(int status) {
    return status == STATUS_QUEUED ? "stays queued for another attempt" : "no attempts left, marked failed";
  }

  // Composes the current head's message from its detail rows. False when it must not be sent:
  // no detail row, or no primary recipient among them. Raises what the store or mail raise,
  // also why one of its detail rows could not be read.
  bool Compose(double id) {
    const auto found = m_details.find(id);
    if (found == m_details.end()) return false;  // no detail row: stays queued
    const Details& details = found->second;
    if (details.unreadable) std::rethrow_exception(details.unreadable);

    CMapiMessages& msgs = m_ctx.messages;
    msgs.Compose();
    msgs.SetMsgSubject(m_head.m_TEMAT);
    int primaries = 0;
    for (const Details::Row& row : details.rows) {
      const int typ = DoubleToInt32(row.typ);
      switch (typ) {
        case TYP_TO:
          ++primaries;
          [[fallthrough]];
        case TYP_CC:
        case TYP_BCC:
          msgs.SetRecipIndex(msgs.GetRecipCount());
          msgs.SetRecipAddress(row.fname);
          msgs.SetRecipDisplayName(row.fname);
          msgs.SetRecipType(static_cast<short>(typ));
          break;
        case TYP_NOTE_FILE:
          // The text of the last note row read counts; a file that cannot be read, or is refused
          // (outside the note directories, too large), keeps the message back (see HandleHead).
          m_ctx.noteText.clear();
          if (std::string why; !ReadTextFile(row.fname, m_ctx.noteText, m_ctx.NoteLimits(), &why)) {
            m_noteUnreadable = true;
            m_ctx.Report(HeadWhere(id, "note file"), why);
          } else {
            m_noteUnreadable = false;
          }
          msgs.SetMsgNoteText(m_ctx.noteText);
          break;
        default:
          break;  // originator, attachments and unknown codes: outgoing mail carries none
      }
    }
    return primaries > 0;
  }

  static constexpr int kMaxUnreadableInARow = 1000;

  ServiceContext& m_ctx;
  CTableHead& m_head;
  CTableDet& m_det;
  std::map<double, Details> m_details;  // by the head's ID
  bool m_passedOver = false;  // a head row could not be read in this pass
  bool m_noteUnreadable = false;  // the last note file of the message being composed
  std::set<double> m_queued;   // the queued rows this pass came to
  std::set<double> m_handled;  // rows whose kept status this pass wrote
};

}  // namespace

void RunOutgoingPass(ServiceContext& ctx) { OutgoingPass(ctx).Run(); }
