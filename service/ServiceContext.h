// The service thread's working objects, built once when the thread starts and kept for its life.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "service/CServiceParams.h"
#include "service/OutgoingState.h"
#include "service/ServiceObserver.h"
#include "service/StoreConnection.h"
#include "store/CTableDet.h"
#include "store/CTableHead.h"
#include "store/CTableMaxy.h"
#include "store/NoteFile.h"

struct ServiceContext {
  // reconnectPause: the first pause after a failed attempt to open the data source again.
  explicit ServiceContext(CServiceParams& params,
                          std::chrono::milliseconds reconnectPause = std::chrono::seconds(1));

  CServiceParams& params;
  CTableHead head;
  CTableDet det;
  CTableMaxy maxy;
  CMapiMessages& messages;
  std::string tempDir;   // ends with "/"
  // From the mail profile: where outgoing note files may lie (empty: tempDir only) and how large.
  std::vector<std::string> noteDirectories;
  std::uint64_t maxNoteSize = NoteReadLimits{}.maxSize;
  // Received messages: failed attempts in a row after which one is set aside, and where to.
  int maxStoreFailures = 5;
  std::string rejectedFolder = "Tralvik-Rejected";
  std::map<std::string, int> incomingFailures;  // by message id, for the messages still waiting
  std::string noteText;  // the note-text buffer of outgoing messages
  CycleSummary summary;  // the counts of the cycle under way
  OutgoingState outgoing;
  StoreConnection connection;  // reopened when lost; holds the store's lease

  // What ReadTextFile may read for an outgoing message.
  NoteReadLimits NoteLimits() const;

  // Reports a failure to the record's observer, if any.
  void Report(const std::string& where, const std::string& error);
};

// The two halves of a cycle. Neither lets an error escape: a pass contains what fails and the
// cycle goes on.
void RunOutgoingPass(ServiceContext& ctx);
void RunIncomingPass(ServiceContext& ctx);
