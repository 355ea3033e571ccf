#include "platform/mail/FaultInjection.h"

#include <map>
#include <mutex>

#include "platform/mail/MailError.h"

namespace {

std::mutex g_mutex;
std::map<std::string, int>& Pending() {  // guarded by g_mutex
  static std::map<std::string, int> pending;
  return pending;
}

}  // namespace

namespace mailsys::testing {

void FailNext(const std::string& operation, int count) {
  std::lock_guard lock(g_mutex);
  Pending()[operation] += count;
}

void ClearFaults() {
  std::lock_guard lock(g_mutex);
  Pending().clear();
}

}  // namespace mailsys::testing

namespace mailsys::detail {

void CheckFault(const char* operation) {
  {
    std::lock_guard lock(g_mutex);
    auto& pending = Pending();
    if (pending.empty()) return;
    auto it = pending.find(operation);
    if (it == pending.end()) return;
    if (--it->second == 0) pending.erase(it);
  }
  throw MailError(ErrorKind::Injected, std::string("injected failure of ") + operation);
}

}  // namespace mailsys::detail
