// The program's string table: every text the user sees, by identifier.
//
// Identifiers 101 to 112 are the program's own (Polish, UTF-8); 61712 and 61714 are the two
// validation messages that the window's integer fields show, kept in English as they always were.
#pragma once

#include <string>

namespace res {

enum StringId : unsigned {
  IDS_ABOUTBOX = 101,         // "&O programie..."
  IDS_MAPI_LOGON_FAILED = 102,
  IDS_CONFIRM_QUIT = 103,
  IDS_DB_LOGON_FAILED = 104,
  IDS_CONNECT_STRING = 105,   // "DSN=Ostrenda;"
  IDS_WAIT_FOR_STOP = 106,
  IDS_SERVICE_STOPPED = 107,
  IDS_SERVICE_STARTED = 108,
  IDS_FAX = 109,
  IDS_MAIL = 110,
  IDS_CMD = 111,
  IDS_TEMP_VARIABLE = 112,    // name of the variable that gives the note-file directory
  AFX_IDP_PARSE_INT = 61712,  // "Please enter an integer."
  AFX_IDP_PARSE_INT_RANGE = 61714,  // "Please enter an integer between %1 and %2."
};

// The text of a string-table entry; an empty string for an identifier the table does not hold.
std::string LoadString(unsigned id);

}  // namespace res
