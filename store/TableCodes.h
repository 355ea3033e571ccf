// The codes that client applications and this system agree on.
#pragma once

// SRVHEAD.STATUS
enum HeadStatus : int { STATUS_QUEUED = 0, STATUS_SENT = 1, STATUS_RECEIVED = 2, STATUS_FAILED = 4 };

// SRVDET.TYP; 0 to 3 are also the mail system's recipient types.
enum DetailType : int {
  TYP_ORIGINATOR = 0,
  TYP_TO = 1,
  TYP_CC = 2,
  TYP_BCC = 3,
  TYP_NOTE_FILE = 4,
  TYP_ATTACHMENT = 5,
};
