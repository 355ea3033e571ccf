// Queues one outgoing message in the message store the way every client application must: the
// identifiers reserved from MAXY, the note file written, the detail rows inserted, and the head
// row with STATUS 0 inserted last, so that the service never sees a half-written message.
#pragma once

#include <string>
#include <vector>

class CDatabase;

struct OutgoingMessage {
  struct Recipient {
    int type;  // TYP_TO, TYP_CC or TYP_BCC
    std::string address;
  };
  std::string subject;
  std::vector<Recipient> recipients;  // at least one TYP_TO
  std::string body;                   // UTF-8, as the note file holds it
};

struct QueuedMessage {
  int headId = 0;
  std::string noteFile;
};

// Queues `message` on the open connection; the note file goes to noteDirectory (with a
// trailing "/") as "<note detail ID>.tvk". Raises std::invalid_argument for a message the
// store cannot hold (no primary recipient, a text over 255 bytes), CException when the note file
// cannot be written, CDBException when the store refuses. Rows inserted before a failure have no
// head row, so the service never sends them.
QueuedMessage QueueMessage(CDatabase& database, const OutgoingMessage& message, const std::string& noteDirectory);
