#include "mapi/MapiErrors.h"

#include <new>

namespace mapi {

long CodeOf(mailsys::ErrorKind kind) {
  using mailsys::ErrorKind;
  switch (kind) {
    case ErrorKind::Config:
    case ErrorKind::LoginRefused: return mapLoginFail;
    case ErrorKind::Unreachable:
    case ErrorKind::Tls: return mapNetworkFailure;
    case ErrorKind::NoRecipient: return mapNoRecipients;
    case ErrorKind::BadAddress: return mapInvalidRecipient;
    case ErrorKind::RecipientRefused: return mapUnknownRecipient;
    case ErrorKind::NoSession: return mapNoSession;
    case ErrorKind::BadIndex: return mapInvalidMessage;
    case ErrorKind::NotComposing: return mapInvalidReadBufferAction;
    case ErrorKind::TooLarge: return mapTextTooLarge;
    case ErrorKind::TooManyAttachments: return mapTooManyFiles;
    case ErrorKind::TooManyRecipients: return mapTooManyRecipients;
    case ErrorKind::Protocol:
    case ErrorKind::SenderRefused:
    case ErrorKind::MessageRefused:
    case ErrorKind::Io:
    case ErrorKind::Injected: return mapFailure;
  }
  return mapFailure;
}

bool IsOverLimit(long code) {
  return code == mapTextTooLarge || code == mapTooManyFiles || code == mapTooManyRecipients;
}

CMapiSendException::Outcome OutcomeOf(mailsys::SendFailure failure) {
  switch (failure) {
    case mailsys::SendFailure::RouteDown: return CMapiSendException::routeDown;
    case mailsys::SendFailure::TemporaryRefusal: return CMapiSendException::refusedForNow;
    case mailsys::SendFailure::PermanentRefusal: return CMapiSendException::refusedForGood;
  }
  return CMapiSendException::refusedForGood;
}

void RaiseTranslated() {
  try {
    throw;
  } catch (const COleDispatchException&) {
    throw;
  } catch (const COleException&) {
    throw;
  } catch (const mailsys::MailError& error) {
    throw COleDispatchException(CodeOf(error.kind()), error.what());
  } catch (const std::bad_alloc&) {
    throw COleException(static_cast<long>(0x8007000EL), "out of memory");
  } catch (const std::exception& error) {
    throw COleException(kOleFailure, error.what());
  } catch (...) {
    throw COleException(kOleFailure);
  }
}

}  // namespace mapi
