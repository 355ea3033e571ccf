// The mail session control: signs on to the mail system with the profile and hands out the
// session's identifier for the messages control.
//
// Used on the main thread at start-up only. Raises COleDispatchException or COleException.
#pragma once

class CMapiSession {
 public:
  CMapiSession();
  ~CMapiSession();
  CMapiSession(const CMapiSession&) = delete;
  CMapiSession& operator=(const CMapiSession&) = delete;

  // Reads the profile and opens the inbox and the outgoing route; raises when the profile is
  // missing or invalid, the inbox cannot be opened or a server refuses the login.
  void SignOn();
  // 0 before a successful SignOn.
  long GetSessionID() const;

 private:
  long m_nSessionId = 0;
};
