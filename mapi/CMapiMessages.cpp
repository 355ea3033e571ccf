#include "mapi/CMapiMessages.h"

#include <vector>

#include "mapi/MapiErrors.h"
#include "platform/mail/ComposedMessage.h"
#include "platform/mail/FaultInjection.h"
#include "platform/mail/MailSession.h"
#include "platform/mail/ReceivedMessage.h"

using mapi::Dispatch;

namespace {

// The message type reported for every received message: all of them are Internet mail.
constexpr const char* kMessageType = "MAIL";

[[noreturn]] void Refuse(long code, const std::string& what) { throw COleDispatchException(code, what); }

}  // namespace

struct CMapiMessages::State {
  std::shared_ptr<mailsys::MailSession> session;
  bool unreadOnly = false;
  std::vector<mailsys::MessageRef> fetched;
  long msgIndex = -1;  // -1: the compose buffer
  std::unique_ptr<mailsys::ReceivedMessage> selected;
  mailsys::ComposedMessage composed;
  long recipIndex = 0;
  long attachmentIndex = 0;

  mailsys::MailSession& Session() {
    if (!session) Refuse(mapi::mapNoSession, "no mail session: sign on first");
    return *session;
  }
  bool Reading() const { return msgIndex >= 0; }
  mailsys::ReceivedMessage& Selected() {
    if (!selected) Refuse(mapi::mapNoMessages, "no fetched message is selected");
    return *selected;
  }
  mailsys::ComposedRecipient& ComposedRecipient() {
    if (recipIndex < 0 || recipIndex >= static_cast<long>(composed.recipients.size()))
      Refuse(mapi::mapInvalidRecips, "no recipient at RecipIndex " + std::to_string(recipIndex));
    return composed.recipients[static_cast<size_t>(recipIndex)];
  }
  const mailsys::ReadRecipient& ReadRecipient() {
    const auto& list = Selected().recipients();
    if (recipIndex < 0 || recipIndex >= static_cast<long>(list.size()))
      Refuse(mapi::mapInvalidRecips, "no recipient at RecipIndex " + std::to_string(recipIndex));
    return list[static_cast<size_t>(recipIndex)];
  }
  void ComposeOnly(const char* what) {
    if (Reading()) Refuse(mapi::mapInvalidReadBufferAction, std::string(what) + " cannot change a fetched message");
  }
};

CMapiMessages::CMapiMessages() : m_state(std::make_unique<State>()) {}
CMapiMessages::~CMapiMessages() = default;

void CMapiMessages::SetSessionID(long id) {
  // A session that does not exist (0 after a failed sign-on) is taken without complaint; the
  // operations that need it refuse later.
  m_state->session = mailsys::FindSession(id);
}

const mailsys::Profile* CMapiMessages::GetProfile() const {
  return m_state->session ? &m_state->session->profile() : nullptr;
}

void CMapiMessages::SetFetchUnreadOnly(bool unreadOnly) { m_state->unreadOnly = unreadOnly; }

void CMapiMessages::Fetch() {
  Dispatch([this] {
    State& s = *m_state;
    mailsys::MailSession& session = s.Session();
    mailsys::detail::CheckFault("Fetch");
    auto fetched = session.inbox().List(s.unreadOnly);
    s.selected.reset();
    s.fetched = std::move(fetched);
    s.msgIndex = -1;
    s.recipIndex = 0;
    s.attachmentIndex = 0;
  });
}

long CMapiMessages::GetMsgCount() { return static_cast<long>(m_state->fetched.size()); }

void CMapiMessages::SetMsgIndex(long index) {
  Dispatch([this, index] {
    State& s = *m_state;
    if (index == -1) {  // back to the compose buffer
      s.selected.reset();
      s.msgIndex = -1;
      return;
    }
    if (index < 0 || index >= static_cast<long>(s.fetched.size()))
      Refuse(mapi::mapInvalidMessage, "no fetched message at MsgIndex " + std::to_string(index));
    // Only one parsed message is held at a time, so memory does not grow with the list.
    s.selected.reset();
    s.msgIndex = -1;
    mailsys::detail::CheckFault("Read");
    const mailsys::ReceivedLimits& limits = s.Session().profile().limits;
    mailsys::RawMessage raw = s.Session().inbox().Read(s.fetched[static_cast<size_t>(index)], limits.maxMessageBytes);
    s.selected = std::make_unique<mailsys::ReceivedMessage>(raw.bytes, raw.delivered, &limits);
    s.msgIndex = index;
    s.recipIndex = 0;
    s.attachmentIndex = 0;
  });
}

std::string CMapiMessages::GetMsgOrigAddress() {
  return Dispatch([this] { return m_state->Selected().originator(); });
}

std::string CMapiMessages::GetMsgDateReceived() {
  return Dispatch([this] { return m_state->Selected().dateReceived(); });
}

std::string CMapiMessages::GetMsgType() {
  return Dispatch([this] {
    m_state->Selected();
    return std::string(kMessageType);
  });
}

long CMapiMessages::GetAttachmentCount() {
  return Dispatch([this] { return static_cast<long>(m_state->Selected().attachmentCount()); });
}

void CMapiMessages::SetAttachmentIndex(long index) { m_state->attachmentIndex = index; }

std::string CMapiMessages::GetAttachmentPathName() {
  return Dispatch([this] {
    State& s = *m_state;
    mailsys::ReceivedMessage& message = s.Selected();
    if (s.attachmentIndex < 0 || s.attachmentIndex >= static_cast<long>(message.attachmentCount()))
      Refuse(32011 /* mapAttachmentNotFound */, "no attachment at AttachmentIndex " + std::to_string(s.attachmentIndex));
    try {
      return message.AttachmentPath(static_cast<size_t>(s.attachmentIndex)).string();
    } catch (const mailsys::MailError& error) {
      Refuse(mapi::mapAttachmentWriteFailure, error.what());
    }
  });
}

void CMapiMessages::MarkRead() {
  Dispatch([this] {
    State& s = *m_state;
    if (!s.Reading()) Refuse(mapi::mapNoMessages, "no fetched message is selected");
    mailsys::detail::CheckFault("MarkRead");
    s.Session().inbox().MarkRead(s.fetched[static_cast<size_t>(s.msgIndex)]);
  });
}

std::string CMapiMessages::GetMsgId(long index) {
  return Dispatch([this, index] {
    State& s = *m_state;
    if (index < 0 || index >= static_cast<long>(s.fetched.size()))
      Refuse(mapi::mapInvalidMessage, "no fetched message at MsgIndex " + std::to_string(index));
    return s.fetched[static_cast<size_t>(index)].id;
  });
}

void CMapiMessages::SetAside(long index) {
  Dispatch([this, index] {
    State& s = *m_state;
    if (index < 0 || index >= static_cast<long>(s.fetched.size()))
      Refuse(mapi::mapInvalidMessage, "no fetched message at MsgIndex " + std::to_string(index));
    if (index == s.msgIndex) {
      s.selected.reset();
      s.msgIndex = -1;
    }
    mailsys::detail::CheckFault("SetAside");
    mailsys::MailSession& session = s.Session();
    session.inbox().SetAside(s.fetched[static_cast<size_t>(index)], session.profile().rejectedFolder);
  });
}

void CMapiMessages::Compose() {
  State& s = *m_state;
  s.selected.reset();
  s.msgIndex = -1;
  s.composed = {};
  s.recipIndex = 0;
  s.attachmentIndex = 0;
}

void CMapiMessages::Send(bool dialog) {
  Dispatch([this, dialog] {
    State& s = *m_state;
    if (dialog) Refuse(mapi::mapNotSupported, "there is no dialog to send from");
    s.ComposeOnly("Send");
    mailsys::MailSession& session = s.Session();
    try {
      session.Send(s.composed);
    } catch (const mailsys::MailError& error) {
      throw CMapiSendException(mapi::CodeOf(error.kind()), error.what(), mapi::OutcomeOf(error.sendFailure()));
    }
  });
}

std::string CMapiMessages::GetMsgSubject() {
  return Dispatch([this] { return m_state->Reading() ? m_state->Selected().subject() : m_state->composed.subject; });
}

void CMapiMessages::SetMsgSubject(const std::string& subject) {
  Dispatch([&] {
    m_state->ComposeOnly("MsgSubject");
    m_state->composed.subject = subject;
  });
}

std::string CMapiMessages::GetMsgNoteText() {
  return Dispatch([this] { return m_state->Reading() ? m_state->Selected().noteText() : m_state->composed.noteText; });
}

void CMapiMessages::SetMsgNoteText(const std::string& text) {
  Dispatch([&] {
    m_state->ComposeOnly("MsgNoteText");
    m_state->composed.noteText = text;
  });
}

long CMapiMessages::GetRecipCount() {
  return Dispatch([this] {
    return static_cast<long>(m_state->Reading() ? m_state->Selected().recipients().size()
                                                : m_state->composed.recipients.size());
  });
}

void CMapiMessages::SetRecipIndex(long index) {
  Dispatch([this, index] {
    State& s = *m_state;
    if (!s.Reading()) {
      long count = static_cast<long>(s.composed.recipients.size());
      if (index < 0 || index > count)
        Refuse(mapi::mapInvalidRecips, "RecipIndex " + std::to_string(index) + " is beyond the recipients");
      // An index equal to the count adds a recipient after the last one.
      if (index == count) s.composed.recipients.emplace_back();
    }
    s.recipIndex = index;
  });
}

std::string CMapiMessages::GetRecipAddress() {
  return Dispatch([this] {
    return m_state->Reading() ? m_state->ReadRecipient().address : m_state->ComposedRecipient().address;
  });
}

void CMapiMessages::SetRecipAddress(const std::string& address) {
  Dispatch([&] {
    m_state->ComposeOnly("RecipAddress");
    m_state->ComposedRecipient().address = address;
  });
}

void CMapiMessages::SetRecipDisplayName(const std::string& name) {
  Dispatch([&] {
    m_state->ComposeOnly("RecipDisplayName");
    m_state->ComposedRecipient().displayName = name;
  });
}

short CMapiMessages::GetRecipType() {
  return Dispatch([this] {
    return m_state->Reading() ? m_state->ReadRecipient().type : m_state->ComposedRecipient().type;
  });
}

void CMapiMessages::SetRecipType(short type) {
  Dispatch([&] {
    m_state->ComposeOnly("RecipType");
    m_state->ComposedRecipient().type = type;
  });
}
