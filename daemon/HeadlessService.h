// tralvik-service: the service cycle of the control window, run without a window.
//
// It makes the connections the window's start-up makes (the mail session, then the data source
// Ostrenda, which must not need a prompt: a login comes from the data source's definition) and
// runs ServiceThreadProc on a CServiceParams record with the given settings. Tones are off; an
// observer prints one line per cycle and per failure. SIGTERM, SIGINT and SIGHUP raise the record's
// stop flag and shut its gate: the message under way finishes, the thread leaves at its next
// safe point, and the program exits with status 0.
#pragma once

#include "daemon/LogObserver.h"
#include "daemon/ServiceOptions.h"

// Exit statuses besides 0.
inline constexpr int kExitUsage = 2;       // a bad command line
inline constexpr int kExitConnection = 1;  // the mail system or the data source refused
inline constexpr int kExitCycleFailed = 1; // --once: the cycle reported a failure

// Runs the service until --once's cycle ends or a stop signal arrives; returns the exit status.
// Tells systemd it is ready once the mail session and the data source are open.
// Must be called from the main thread before any other thread exists: it blocks SIGTERM,
// SIGINT, SIGHUP and SIGUSR1 for the whole process and waits for them there.
int RunHeadlessService(const ServiceOptions& options, LineWriter& log);
