#include "mapi/CMapiSession.h"

#include "mapi/MapiErrors.h"
#include "platform/mail/MailSession.h"

CMapiSession::CMapiSession() = default;

CMapiSession::~CMapiSession() {
  // A messages control that took the session keeps it alive; the registry only forgets the id.
  if (m_nSessionId != 0) mailsys::CloseSession(m_nSessionId);
}

void CMapiSession::SignOn() {
  mapi::Dispatch([this] {
    long id = mailsys::SignOn();
    if (m_nSessionId != 0) mailsys::CloseSession(m_nSessionId);
    m_nSessionId = id;
  });
}

long CMapiSession::GetSessionID() const { return m_nSessionId; }
