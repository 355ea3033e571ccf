#include "daemon/SystemdNotify.h"

#include <systemd/sd-daemon.h>

void NotifyReady(const std::string& status) {
  // A failure to notify leaves systemd to time the start out, which says more than we could here.
  sd_notify(0, ("READY=1\nSTATUS=" + status).c_str());
}

void NotifyStopping() { sd_notify(0, "STOPPING=1"); }
