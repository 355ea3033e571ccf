// The messages control: composes and sends messages, and fetches and reads the unread ones, in
// the session whose identifier was put into SessionID.
//
// After start-up only the service thread calls it. Every operation raises
// COleDispatchException (the mail system refused: its code and text) or COleException.
#pragma once

#include <memory>
#include <string>

namespace mailsys {
struct Profile;
}

class CMapiMessages {
 public:
  CMapiMessages();
  ~CMapiMessages();
  CMapiMessages(const CMapiMessages&) = delete;
  CMapiMessages& operator=(const CMapiMessages&) = delete;

  void SetSessionID(long id);
  // The profile of the session, for the settings that the service applies itself (note
  // directories and sizes); null before a session is set.
  const mailsys::Profile* GetProfile() const;

  // Reading: Fetch lists the messages (only the unread ones with FetchUnreadOnly); MsgIndex
  // selects one for the gets that follow. Fetch marks nothing read.
  void SetFetchUnreadOnly(bool unreadOnly);
  void Fetch();
  long GetMsgCount();
  void SetMsgIndex(long index);
  std::string GetMsgOrigAddress();
  std::string GetMsgDateReceived();  // local time, "YYYY/MM/DD HH:MM"
  std::string GetMsgType();
  long GetAttachmentCount();
  void SetAttachmentIndex(long index);
  std::string GetAttachmentPathName();
  // Marks the message at MsgIndex read in its mailbox, so that it is not fetched again.
  void MarkRead();
  // A name of fetched message `index` that stays the same from one fetch to the next.
  std::string GetMsgId(long index);
  // Moves fetched message `index`, unread as it is, into the profile's folder of rejected
  // messages (created when missing), so that it is not fetched again and not lost. Selecting a
  // message over the profile's limits (size, attachments, recipients) raises
  // COleDispatchException with a code for which mapi::IsOverLimit is true.
  void SetAside(long index);

  // Composing: Compose starts an empty message; putting RecipIndex equal to RecipCount adds a
  // recipient, which the puts that follow fill in. Send (without a dialog) returns only when the
  // message was accepted for delivery; a message the mail system did not take raises
  // CMapiSendException, which says whether the route is down or the message was refused for now
  // or for good.
  void Compose();
  void Send(bool dialog);

  // Both directions: the selected fetched message, or the message being composed.
  std::string GetMsgSubject();
  void SetMsgSubject(const std::string& subject);
  std::string GetMsgNoteText();
  void SetMsgNoteText(const std::string& text);
  long GetRecipCount();
  void SetRecipIndex(long index);
  std::string GetRecipAddress();
  void SetRecipAddress(const std::string& address);
  void SetRecipDisplayName(const std::string& name);
  short GetRecipType();
  void SetRecipType(short type);

 private:
  struct State;
  std::unique_ptr<State> m_state;
};
