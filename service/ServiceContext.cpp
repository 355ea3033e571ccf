#include "service/ServiceContext.h"

#include "service/TempDirectory.h"

ServiceContext::ServiceContext(CServiceParams& record)
    : params(record),
      head(record.m_pDatabase),
      det(record.m_pDatabase),
      maxy(record.m_pDatabase),
      messages(*record.m_pMessages),
      tempDir(service::TempDirectory()) {}

void ServiceContext::Report(const std::string& where, const std::string& error) {
  if (params.m_pObserver) params.m_pObserver->OnFailure(where, error);
}
