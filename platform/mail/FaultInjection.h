// A test seam: makes the next call of a named mail-system operation raise, as a real failure of
// that operation would, so that callers' handling of a failed mark, read or send can be shown.
//
// Operation names: "SignOn", "Fetch", "Read" (selecting a fetched message), "Attachment" (writing
// an attachment file), "MarkRead", "SetAside" and "Send". The injected failure is a MailError of kind
// Injected and is used up by the call that raises it. Safe to call from any thread.
#pragma once

#include <string>

namespace mailsys::testing {

// The next `count` calls of `operation` raise.
void FailNext(const std::string& operation, int count = 1);
// Forgets every pending injected failure.
void ClearFaults();

}  // namespace mailsys::testing

namespace mailsys::detail {

// Called at the start of each named operation: raises when a failure is pending for it.
void CheckFault(const char* operation);

}  // namespace mailsys::detail
