// The service thread's working objects, built once when the thread starts and kept for its life.
#pragma once

#include <string>

#include "service/CServiceParams.h"
#include "service/OutgoingState.h"
#include "service/ServiceObserver.h"
#include "store/CTableDet.h"
#include "store/CTableHead.h"
#include "store/CTableMaxy.h"

struct ServiceContext {
  explicit ServiceContext(CServiceParams& params);

  CServiceParams& params;
  CTableHead head;
  CTableDet det;
  CTableMaxy maxy;
  CMapiMessages& messages;
  std::string tempDir;   // ends with "/"
  std::string noteText;  // the note-text buffer of outgoing messages
  CycleSummary summary;  // the counts of the cycle under way
  OutgoingState outgoing;

  // Reports a failure to the record's observer, if any.
  void Report(const std::string& where, const std::string& error);
};

// The two halves of a cycle. Neither lets an error escape: a pass contains what fails and the
// cycle goes on.
void RunOutgoingPass(ServiceContext& ctx);
void RunIncomingPass(ServiceContext& ctx);
