#include "queue/QueueMessage.h"

#include <ctime>
#include <stdexcept>

#include "platform/CException.h"
#include "store/AllocateIds.h"
#include "store/CTableDet.h"
#include "store/CTableHead.h"
#include "store/CTableMaxy.h"
#include "store/NoteFile.h"
#include "store/TableCodes.h"

namespace {

constexpr std::size_t kMaxText = 255;  // every text column holds at most this many bytes

void RequireFits(const std::string& text, const std::string& what) {
  if (text.size() > kMaxText)
    throw std::invalid_argument(what + " is longer than " + std::to_string(kMaxText) + " bytes");
}

// The head's date as the incoming pass writes it: local time, "YYYY/MM/DD HH:MM".
std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local);
  return text;
}

}  // namespace

QueuedMessage QueueMessage(CDatabase& database, const OutgoingMessage& message, const std::string& noteDirectory) {
  bool primary = false;
  for (const auto& r : message.recipients) {
    if (r.type != TYP_TO && r.type != TYP_CC && r.type != TYP_BCC) throw std::invalid_argument("bad recipient type");
    if (r.address.empty()) throw std::invalid_argument("an empty recipient address");
    RequireFits(r.address, "the address " + r.address);
    primary = primary || r.type == TYP_TO;
  }
  if (!primary) throw std::invalid_argument("the message needs at least one primary recipient (To)");
  RequireFits(message.subject, "the subject");

  CTableMaxy maxy(&database);
  int firstHead = 1;
  int firstDet = static_cast<int>(message.recipients.size()) + 1;  // the recipients and the note file
  AllocateIds(maxy, firstHead, firstDet);

  QueuedMessage queued;
  queued.headId = firstHead;
  queued.noteFile = noteDirectory + std::to_string(firstDet) + ".tvk";
  RequireFits(queued.noteFile, "the note file's path");
  if (!WriteTextFile(queued.noteFile, message.body)) throw CException("cannot write " + queued.noteFile);

  // Opened on no row at all: only inserts follow.
  CTableDet det(&database);
  det.m_strFilter = "1 = 0";
  det.Open();
  int id = firstDet;
  det.AddRow(id++, firstHead, TYP_NOTE_FILE, queued.noteFile);
  for (const auto& r : message.recipients) det.AddRow(id++, firstHead, r.type, r.address);
  det.Close();

  CTableHead head(&database);
  head.m_strFilter = "1 = 0";
  head.Open();
  head.AddRow(firstHead, STATUS_QUEUED, message.subject, Now(), "");
  head.Close();
  return queued;
}
