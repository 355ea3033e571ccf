#include "res/Strings.h"

#include <string_view>

namespace res {
namespace {

struct Entry {
  unsigned id;
  std::string_view text;
};

constexpr Entry kTable[] = {
    {IDS_ABOUTBOX, "&O programie..."},
    {IDS_MAPI_LOGON_FAILED, "Nie udało się zalogować do MAPI"},
    {IDS_CONFIRM_QUIT, "Czy jesteś pewien, że chcesz zamknąć Tralvik?"},
    {IDS_DB_LOGON_FAILED, "Nie udało się zalogować do bazy danych"},
    {IDS_CONNECT_STRING, "DSN=Ostrenda;"},
    {IDS_WAIT_FOR_STOP, "Poczekaj, aż wątek obsługi bazy zostanie zastopowany..."},
    {IDS_SERVICE_STOPPED, "Wątek obsługi bazy zastopowany"},
    {IDS_SERVICE_STARTED, "Wątek obsługi bazy wystartowany"},
    {IDS_FAX, "FAX"},
    {IDS_MAIL, "MAIL"},
    {IDS_CMD, "CMD"},
    {IDS_TEMP_VARIABLE, "TEMP"},
    {AFX_IDP_PARSE_INT, "Please enter an integer."},
    {AFX_IDP_PARSE_INT_RANGE, "Please enter an integer between %1 and %2."},
};

}  // namespace

std::string LoadString(unsigned id) {
  for (const Entry& entry : kTable) {
    if (entry.id == id) return std::string(entry.text);
  }
  return {};
}

}  // namespace res
