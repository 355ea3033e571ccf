// The incoming half of a cycle: every unread message of the inbox becomes detail rows, a note
// file and, last, a head row with STATUS 2; only then is it marked read.
//
// A message is stored whole or not at all as far as client applications can see: they find
// messages through their head rows, and the head row goes in only after the note file and every
// detail row. A failure while storing one message leaves that message unread (a later cycle
// stores it again, with new identifiers) and the pass goes on with the next one. Detail rows
// already inserted for the failed attempt stay behind without a head row, which no client reads.
#include <cstdio>
#include <exception>
#include <string>
#include <utility>

#include "mail/CMapiMessages.h"
#include "platform/CException.h"
#include "service/IncomingText.h"
#include "service/ServiceContext.h"
#include "service/IncomingError.h"
#include "store/AllocateIds.h"
#include "store/NoteFile.h"
#include "store/TableCodes.h"

namespace {

// Where a message's failure happened, for the report: its position in this fetch and the step.
class MessageStep {
 public:
  explicit MessageStep(long index) : m_index(index) {}
  void Set(std::string step) { m_step = std::move(step); }
  std::string Describe() const {
    return "incoming message " + std::to_string(m_index) + ": " + m_step;
  }

 private:
  long m_index;
  std::string m_step = "reading";
};

// A path must be stored whole: a cut path would name a file that does not exist.
void RequireStorablePath(const std::string& path, const char* what) {
  if (path.size() > kColumnBytes)
    throw CException(std::string(what) + " path is longer than " + std::to_string(kColumnBytes) +
                     " bytes: " + path);
}

// Steps 5 to 14 of one message, then the marking. Raises whatever the store or the mail system
// raises; the caller contains it.
void StoreMessage(ServiceContext& ctx, long index, MessageStep& step) {
  CMapiMessages& msgs = ctx.messages;
  msgs.SetMsgIndex(index);
  const long nRecips = msgs.GetRecipCount();
  const long nAttachments = msgs.GetAttachmentCount();

  step.Set("identifier allocation");
  int nHead = 1;
  int nDet = static_cast<int>(nAttachments + nRecips + 2);
  AllocateIds(ctx.maxy, nHead, nDet, &ctx.params.m_bStop);
  const int idHead = nHead;
  int idDet = nDet;

  step.Set("note file");
  char name[32];
  std::snprintf(name, sizeof name, "%d.tvk", idDet);
  const std::string notePath = ctx.tempDir + name;
  RequireStorablePath(notePath, "note file");
  // The message is marked read once stored, so a row naming a missing or short note file would
  // lose the text for good: a failed write fails the message, which stays unread for a retry.
  if (!WriteTextFile(notePath, msgs.GetMsgNoteText())) throw CException("cannot write " + notePath);

  step.Set("SRVDET ID " + std::to_string(idDet) + ": note-file row insert");
  ctx.det.AddRow(idDet++, idHead, TYP_NOTE_FILE, notePath);

  step.Set("originator");
  const std::string orig = CutAtCharacter(msgs.GetMsgOrigAddress());
  step.Set("SRVDET ID " + std::to_string(idDet) + ": originator row insert");
  ctx.det.AddRow(idDet++, idHead, TYP_ORIGINATOR, orig);

  for (long i = 0; i < nRecips; ++i) {
    step.Set("recipient " + std::to_string(i));
    msgs.SetRecipIndex(i);
    const int type = msgs.GetRecipType();  // a short, widened with its sign
    const std::string address = CutAtCharacter(msgs.GetRecipAddress());
    step.Set("SRVDET ID " + std::to_string(idDet) + ": recipient row insert");
    ctx.det.AddRow(idDet++, idHead, type, address);
  }

  for (long i = 0; i < nAttachments; ++i) {
    step.Set("attachment " + std::to_string(i));
    msgs.SetAttachmentIndex(i);
    const std::string path = msgs.GetAttachmentPathName();
    RequireStorablePath(path, "attachment");
    step.Set("SRVDET ID " + std::to_string(idDet) + ": attachment row insert");
    ctx.det.AddRow(idDet++, idHead, TYP_ATTACHMENT, path);
  }

  step.Set("subject, date and type");
  const std::string type = CutAtCharacter(msgs.GetMsgType());
  const std::string date = CutAtCharacter(msgs.GetMsgDateReceived());
  const std::string subject = CutAtCharacter(msgs.GetMsgSubject());
  step.Set("SRVHEAD ID " + std::to_string(idHead) + ": head row insert");
  ctx.head.AddRow(idHead, STATUS_RECEIVED, subject, date, type);

  // Marked only now: a message whose storing failed anywhere above stays unread and comes back
  // at the next fetch. A failed marking leaves a stored message unread, so a later cycle stores
  // it a second time; that is reported, and still better than losing a message.
  step.Set("SRVHEAD ID " + std::to_string(idHead) + ": marking read");
  msgs.MarkRead();
}

// An insert that failed leaves its record set in insert mode; the next message starts clean.
void LeaveInsertMode(CRecordset& rs) noexcept {
  try {
    rs.CancelUpdate();
  } catch (const std::exception&) {
    // Nothing was pending, or the connection is gone; the next AddRow reports the latter.
  }
}

void CloseQuietly(CRecordset& rs) noexcept {
  try {
    if (rs.IsOpen()) rs.Close();
  } catch (const std::exception&) {
    // Closing only ends a cursor; a failure here changes nothing that was stored.
  }
}

bool OpenTables(ServiceContext& ctx) {
  ctx.head.m_strFilter.clear();
  ctx.det.m_strFilter.clear();
  try {
    if (ctx.head.Open() && ctx.det.Open()) return true;
    ctx.Report("incoming pass: opening SRVHEAD and SRVDET", "the data source refused the open");
  } catch (const std::exception& e) {
    ctx.Report("incoming pass: opening SRVHEAD and SRVDET", DescribeError(e));
  }
  return false;
}

void RunMessages(ServiceContext& ctx) {
  CMapiMessages& msgs = ctx.messages;
  // The count is read afresh after every message, as the list may change while the pass runs.
  for (long k = 0; k < msgs.GetMsgCount(); ++k) {
    // A stop request lets the message under way finish and stores no further one.
    if (ctx.params.m_bStop.load()) return;
    MessageStep step(k);
    try {
      StoreMessage(ctx, k, step);
      ++ctx.summary.stored;
    } catch (const std::exception& e) {
      ++ctx.summary.storeFailures;
      ctx.Report(step.Describe(), DescribeError(e));
      LeaveInsertMode(ctx.det);
      LeaveInsertMode(ctx.head);
    }
  }
}

}  // namespace

void RunIncomingPass(ServiceContext& ctx) {
  try {
    ctx.messages.SetFetchUnreadOnly(true);
    ctx.messages.Fetch();
    // With the tables closed nothing can be stored, so nothing is marked read either: every
    // waiting message stays unread for the next cycle.
    if (OpenTables(ctx)) RunMessages(ctx);
  } catch (const std::exception& e) {
    // Fetch or MsgCount failed: the mail system cannot list the inbox this cycle.
    ctx.Report("incoming pass: listing the inbox", DescribeError(e));
  }
  CloseQuietly(ctx.det);
  CloseQuietly(ctx.head);
}
