// The error codes of the mail controls, and the translation of the mail system's errors into what
// the controls raise: COleDispatchException with the code and the text of the refusal for a typed
// mail-system error, COleException for anything else.
#pragma once

#include <utility>

#include "mapi/MapiExceptions.h"
#include "platform/mail/MailError.h"

namespace mapi {

enum ErrorCode : long {
  mapFailure = 32002,
  mapLoginFail = 32003,
  mapDiskFull = 32004,
  mapTooManyFiles = 32009,
  mapTooManyRecipients = 32010,
  mapAttachmentWriteFailure = 32013,
  mapUnknownRecipient = 32014,
  mapBadRecipType = 32015,
  mapNoMessages = 32016,
  mapInvalidMessage = 32017,
  mapTextTooLarge = 32018,
  mapNetworkFailure = 32023,
  mapInvalidRecips = 32025,
  mapNotSupported = 32026,
  mapInvalidReadBufferAction = 32052,
  mapNoSession = 32053,
  mapInvalidRecipient = 32054,
  mapNoRecipients = 32057,
};

// The code that a mail-system error of this kind is reported with.
// A received message over one of the profile's limits is refused with mapTextTooLarge (its
// size), mapTooManyFiles (attachments) or mapTooManyRecipients.
long CodeOf(mailsys::ErrorKind kind);
// True for the codes of a received message over a limit: it will never be stored as it is.
bool IsOverLimit(long code);
// What a failed send means, as the messages control reports it.
CMapiSendException::Outcome OutcomeOf(mailsys::SendFailure failure);

// E_FAIL, the code of a COleException for a failure that is not the mail system's refusal.
constexpr long kOleFailure = static_cast<long>(0x80004005L);

[[noreturn]] void RaiseTranslated();  // from inside a catch block: rethrows as the controls do

// Runs `operation`, translating what it raises.
template <class F>
auto Dispatch(F&& operation) -> decltype(operation()) {
  try {
    return std::forward<F>(operation)();
  } catch (...) {
    RaiseTranslated();
  }
}

}  // namespace mapi
