// The incoming half of a cycle: every unread message in the inbox becomes a head row with its
// detail rows.
#include "service/ServiceContext.h"

void RunIncomingPass(ServiceContext&) {}
