// The outgoing half of a cycle: every queued SRVHEAD row (STATUS 0) with at least one primary
// recipient is composed from its SRVDET rows, sent, and marked 1 (sent) or 4 (sending failed).
//
// Failures are classified by what they spoil:
// - one row that cannot be read, or one message that cannot be composed: that row is passed
//   over (it stays queued and is tried again in the next pass) and the pass goes on;
// - the send itself: the row is marked 4, as a refused message always was;
// - the head record set (open, move) or a status the store keeps refusing: the pass ends, closing
//   what it opened, and the cycle goes on. Sending more messages whose status cannot be recorded
//   would only pile up messages that could go out twice.
#include <exception>
#include <set>
#include <string>

#include "mapi/CMapiMessages.h"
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

  bool OpenTables() {
    m_head.m_strFilter = "STATUS = ?";
    m_head.m_THIS_STATUS = STATUS_QUEUED;
    m_det.m_strFilter = "ID_HEAD = ?";
    m_det.m_THIS_ID_HEAD = 0;
    // A record set left open by a pass that could not close it is opened afresh.
    CloseQuietly(m_det);
    CloseQuietly(m_head);
    try {
      // Past an unreadable first head row, Rewind meets it again, reports it and passes it over;
      // the detail record set is requeried for every head before it is read.
      if (!OpenPastAnUnreadableFirstRow(m_head)) {
        m_ctx.Report("outgoing pass: open", "the queued messages could not be opened");
      } else if (!OpenPastAnUnreadableFirstRow(m_det)) {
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
      if (HandleHead() == Step::endPass) return;
      if (!Advance()) return;
    }
  }

  Step HandleHead() {
    if (m_head.IsDeleted()) return Step::next;  // removed by a client after the open
    const double id = m_head.m_ID;
    // Sent already: its status is kept for a later pass, or was written earlier in this one.
    if (m_ctx.outgoing.unwrittenStatus.contains(id) || m_handled.contains(id)) return Step::next;

    bool send = false;
    try {
      send = Compose(id);
    } catch (const std::exception& e) {
      m_ctx.Report(HeadWhere(id, "compose"), DescribeError(e));
      return Step::next;  // stays queued
    }
    if (!send) return Step::next;

    int status = STATUS_SENT;
    try {
      m_ctx.messages.Send(false);
    } catch (const std::exception& e) {
      status = STATUS_FAILED;
      m_ctx.Report(HeadWhere(id, "send"), DescribeError(e));
    }
    if (status == STATUS_SENT) ++m_ctx.summary.sent;
    else ++m_ctx.summary.failed;

    if (WriteHeadStatus(m_ctx, status) == StatusWrite::refused) {
      m_ctx.outgoing.unwrittenStatus[id] = status;
      return Step::endPass;
    }
    return Step::next;
  }

  // Composes the current head's message from its detail rows. False when it must not be sent:
  // no detail row, or no primary recipient among them. Raises what the store or mail raise.
  bool Compose(double id) {
    m_det.m_THIS_ID_HEAD = id;
    if (!m_det.IsOpen()) m_det.Open();  // a requery that failed may have left it closed
    else m_det.Requery();
    if (!m_det.IsBOF()) m_det.MoveFirst();
    if (m_det.IsEOF()) return false;  // no detail row: stays queued

    CMapiMessages& msgs = m_ctx.messages;
    msgs.Compose();
    msgs.SetMsgSubject(m_head.m_TEMAT);
    int primaries = 0;
    for (; !m_det.IsEOF(); m_det.MoveNext()) {
      const int typ = DoubleToInt32(m_det.m_TYP);
      switch (typ) {
        case TYP_TO:
          ++primaries;
          [[fallthrough]];
        case TYP_CC:
        case TYP_BCC:
          msgs.SetRecipIndex(msgs.GetRecipCount());
          msgs.SetRecipAddress(m_det.m_FNAME);
          msgs.SetRecipDisplayName(m_det.m_FNAME);
          msgs.SetRecipType(static_cast<short>(typ));
          break;
        case TYP_NOTE_FILE:
          // The text of the last note row read counts; a file that cannot be read gives an
          // empty text, and the message still goes out.
          m_ctx.noteText.clear();
          ReadTextFile(m_det.m_FNAME, m_ctx.noteText);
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
  bool m_passedOver = false;  // a head row could not be read in this pass
  std::set<double> m_handled;  // rows whose kept status this pass wrote
};

}  // namespace

void RunOutgoingPass(ServiceContext& ctx) { OutgoingPass(ctx).Run(); }
