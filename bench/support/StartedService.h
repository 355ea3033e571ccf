// The objects a pass runs on, as the service thread holds them once started: the mail system
// signed on with the profile that TRALVIK_PROFILE names, the store open, note files in `notes`.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "mapi/CMapiMessages.h"
#include "mapi/CMapiSession.h"
#include "platform/odbc/CDatabase.h"
#include "service/CServiceParams.h"
#include "service/ServiceContext.h"

namespace bench {

class StartedService {
 public:
  StartedService(const std::string& connect, const std::filesystem::path& notes) {
    m_session.SignOn();
    m_messages.SetSessionID(m_session.GetSessionID());
    if (!m_database.OpenEx(connect, CDatabase::noOdbcDialog)) throw std::runtime_error("cannot open " + connect);
    // Made last: the context reads the signed-on profile and binds its record sets to the store.
    m_context.emplace(m_params);
    m_context->tempDir = notes.string() + "/";
  }
  StartedService(const StartedService&) = delete;
  StartedService& operator=(const StartedService&) = delete;

  ServiceContext& context() { return *m_context; }

 private:
  CMapiSession m_session;
  CMapiMessages m_messages;
  CDatabase m_database;
  CServiceParams m_params{24, 0, 1, &m_messages, &m_session, &m_database};
  std::optional<ServiceContext> m_context;
};

}  // namespace bench
