#include "service/ServiceContext.h"

#include "mapi/CMapiMessages.h"
#include "platform/mail/Profile.h"
#include "service/TempDirectory.h"

ServiceContext::ServiceContext(CServiceParams& record, std::chrono::milliseconds reconnectPause)
    : params(record),
      head(record.m_pDatabase),
      det(record.m_pDatabase),
      maxy(record.m_pDatabase),
      messages(*record.m_pMessages),
      tempDir(service::TempDirectory()),
      // The pause doubles while the data source stays down, up to five minutes at most.
      connection(record, *record.m_pDatabase, reconnectPause, reconnectPause * 300) {
  if (const mailsys::Profile* profile = messages.GetProfile()) {
    for (const auto& dir : profile->noteDirectories) noteDirectories.push_back(dir.string());
    maxNoteSize = profile->maxNoteSize;
    maxStoreFailures = profile->limits.maxStoreFailures;
    rejectedFolder = profile->rejectedFolder;
  }
}

NoteReadLimits ServiceContext::NoteLimits() const {
  NoteReadLimits limits;
  limits.directories = noteDirectories.empty() ? std::vector<std::string>{tempDir} : noteDirectories;
  limits.maxSize = maxNoteSize;
  return limits;
}

void ServiceContext::Report(const std::string& where, const std::string& error) {
  if (params.m_pObserver) params.m_pObserver->OnFailure(where, error);
}
