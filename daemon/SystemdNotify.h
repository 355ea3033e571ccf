// Tells systemd how the service stands (Type=notify): ready once the sign-on and the open have
// succeeded, stopping when a stop signal arrived. Does nothing when not started by systemd
// (NOTIFY_SOCKET unset).
#pragma once

#include <string>

// READY=1 with a one-line status text.
void NotifyReady(const std::string& status);
// STOPPING=1.
void NotifyStopping();
