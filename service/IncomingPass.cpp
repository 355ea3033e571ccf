// The incoming half of a cycle: every unread message of the inbox becomes detail rows, a note
// file and, last, a head row with STATUS 2; only then is it marked read.
//
// A message is stored whole or not at all: its detail rows and its head row go in inside one
// transaction, committed before the message is marked read. A failure while storing one message
// rolls its rows back and leaves it unread (a later cycle stores it again, with new identifiers),
// and the pass goes on with the next one. The mail system's part is read before anything is
// reserved.
//
// The identifiers are reserved before the transaction, each reservation committed on its own:
// the counter row is shared with every client that stores messages, and holding its lock for a
// whole message would stall them all. A message that then fails costs a gap in the identifiers,
// never an identifier handed out twice nor a counter moved back.
//
// The files that a failed attempt wrote (note file, attachments) are removed, so that retries do
// not pile them up.
//
// A message that cannot be stored as it is (over the profile's limits of size, attachments or
// recipients), or that failed to be stored as many times in a row as the profile allows, is set
// aside: moved, still unread, into the profile's folder of rejected messages, with one report
// naming it and why. It is never deleted, and never marked read without being stored or moved.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mapi/CMapiMessages.h"
#include "mapi/MapiErrors.h"
#include "mapi/MapiExceptions.h"
#include "platform/CException.h"
#include "platform/odbc/Transaction.h"
#include "service/IncomingError.h"
#include "service/IncomingText.h"
#include "service/ServiceContext.h"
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

// What the mail system says of one message, read in full before anything is reserved or
// written, so that a message the mail system cannot read (a broken message, an attachment that
// cannot be saved) costs no identifiers, no note file and no rows.
struct MessageFields {
  std::string noteText;
  std::string originator;
  struct Recipient {
    int type;
    std::string address;
  };
  std::vector<Recipient> recipients;
  std::vector<std::string> attachments;
  std::string type, date, subject;
};

// The files that one attempt to store a message writes. Unless the attempt got as far as the head
// row, they are removed when it ends: nothing names them, and the next attempt writes new ones.
class AttemptFiles {
 public:
  AttemptFiles() = default;
  AttemptFiles(const AttemptFiles&) = delete;
  AttemptFiles& operator=(const AttemptFiles&) = delete;
  ~AttemptFiles() {
    for (const std::string& path : m_paths) ::unlink(path.c_str());
  }
  void Add(const std::string& path) { m_paths.push_back(path); }
  void Keep() { m_paths.clear(); }

 private:
  std::vector<std::string> m_paths;
};

MessageFields ReadMessage(CMapiMessages& msgs, long index, MessageStep& step, AttemptFiles& files) {
  MessageFields m;
  msgs.SetMsgIndex(index);
  const long nRecips = msgs.GetRecipCount();
  const long nAttachments = msgs.GetAttachmentCount();
  m.noteText = msgs.GetMsgNoteText();
  m.originator = CutAtCharacter(msgs.GetMsgOrigAddress());
  for (long i = 0; i < nRecips; ++i) {
    step.Set("recipient " + std::to_string(i));
    msgs.SetRecipIndex(i);
    const int type = msgs.GetRecipType();  // a short, widened with its sign
    m.recipients.push_back({type, CutAtCharacter(msgs.GetRecipAddress())});
  }
  for (long i = 0; i < nAttachments; ++i) {
    step.Set("attachment " + std::to_string(i));
    msgs.SetAttachmentIndex(i);
    m.attachments.push_back(msgs.GetAttachmentPathName());
    files.Add(m.attachments.back());
    RequireStorablePath(m.attachments.back(), "attachment");
  }
  step.Set("subject, date and type");
  m.type = CutAtCharacter(msgs.GetMsgType());
  m.date = CutAtCharacter(msgs.GetMsgDateReceived());
  m.subject = CutAtCharacter(msgs.GetMsgSubject());
  return m;
}

// One message: read, identifiers, note file, detail rows in the order of the table, the head
// row last, then the marking. Raises whatever the store or the mail system raises; the caller
// contains it.
void StoreMessage(ServiceContext& ctx, long index, MessageStep& step) {
  AttemptFiles files;
  const MessageFields m = ReadMessage(ctx.messages, index, step, files);

  step.Set("identifier allocation");
  int nHead = 1;
  int nDet = static_cast<int>(m.attachments.size() + m.recipients.size() + 2);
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
  if (std::string why; !WriteTextFile(notePath, m.noteText, &why)) throw CException(why);
  files.Add(notePath);

  Transaction transaction(*ctx.params.m_pDatabase);
  auto insertDetail = [&](int typ, const std::string& fname, const char* what) {
    step.Set("SRVDET ID " + std::to_string(idDet) + ": " + what + " row insert");
    ctx.det.AddRow(idDet++, idHead, typ, fname);
  };
  insertDetail(TYP_NOTE_FILE, notePath, "note-file");
  insertDetail(TYP_ORIGINATOR, m.originator, "originator");
  for (const auto& r : m.recipients) insertDetail(r.type, r.address, "recipient");
  for (const auto& path : m.attachments) insertDetail(TYP_ATTACHMENT, path, "attachment");

  step.Set("SRVHEAD ID " + std::to_string(idHead) + ": head row insert");
  ctx.head.AddRow(idHead, STATUS_RECEIVED, m.subject, m.date, m.type);
  step.Set("SRVHEAD ID " + std::to_string(idHead) + ": commit");
  transaction.Commit();
  // Stored: from here on the committed rows name the files.
  files.Keep();

  // Marked only now: a message whose storing failed anywhere above stays unread and comes back
  // at the next fetch. A failed marking leaves a stored message unread, so a later cycle stores
  // it a second time; that is reported, and still better than losing a message.
  step.Set("SRVHEAD ID " + std::to_string(idHead) + ": marking read");
  ctx.messages.MarkRead();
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
    // The pass only appends: no row is read, so the open costs the same however many messages
    // the tables already hold.
    if (ctx.head.Open(CRecordset::useDefaultType, nullptr, CRecordset::appendOnly) &&
        ctx.det.Open(CRecordset::useDefaultType, nullptr, CRecordset::appendOnly))
      return true;
    ctx.Report("incoming pass: opening SRVHEAD and SRVDET", "the data source refused the open");
  } catch (const std::exception& e) {
    ctx.Report("incoming pass: opening SRVHEAD and SRVDET", DescribeError(e));
  }
  return false;
}

// Moves message k into the folder of rejected messages; one report says which message and why.
void SetAside(ServiceContext& ctx, long k, const std::string& id, const std::string& why) {
  const std::string where = "incoming message " + std::to_string(k) + " (" + id + ")";
  try {
    ctx.messages.SetAside(k);
    ctx.incomingFailures.erase(id);
    ctx.Report(where + ": set aside into " + ctx.rejectedFolder, why);
  } catch (const std::exception& e) {
    // It stays unread in the inbox and is tried again at the next cycle.
    ctx.Report(where + ": setting aside into " + ctx.rejectedFolder, DescribeError(e) + "; the reason: " + why);
  }
}

bool IsOverLimit(const std::exception& e) {
  const auto* refusal = dynamic_cast<const COleDispatchException*>(&e);
  return refusal && mapi::IsOverLimit(refusal->m_wCode);
}

void RunMessages(ServiceContext& ctx) {
  CMapiMessages& msgs = ctx.messages;
  std::set<std::string> listed;
  // The count is read afresh after every message, as the list may change while the pass runs.
  for (long k = 0; k < msgs.GetMsgCount(); ++k) {
    // A stop request lets the message under way finish and stores no further one.
    if (ctx.params.m_bStop.load()) return;
    MessageStep step(k);
    const std::string id = msgs.GetMsgId(k);
    listed.insert(id);
    try {
      StoreMessage(ctx, k, step);
      ++ctx.summary.stored;
      ctx.incomingFailures.erase(id);
    } catch (const std::exception& e) {
      LeaveInsertMode(ctx.det);
      LeaveInsertMode(ctx.head);
      if (IsOverLimit(e)) {
        // Refused as it is before anything was reserved or written: no attempt can store it.
        SetAside(ctx, k, id, DescribeError(e));
        continue;
      }
      ++ctx.summary.storeFailures;
      ctx.Report(step.Describe(), DescribeError(e));
      const int failures = ++ctx.incomingFailures[id];
      if (failures >= ctx.maxStoreFailures)
        SetAside(ctx, k, id, "failed to be stored " + std::to_string(failures) + " times in a row; the last time: " +
                                 DescribeError(e));
    }
  }
  // Counts of messages that are no longer waiting (stored by another reader, deleted) go.
  std::erase_if(ctx.incomingFailures, [&](const auto& entry) { return !listed.contains(entry.first); });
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
