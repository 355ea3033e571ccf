// The record that the control window and the service thread share.
//
// The window creates it before it first starts the thread and keeps it for its own lifetime;
// it does not own the controls or the connection it points to. The window writes the settings
// only while the service thread is not in a cycle, and the thread takes each of them once per
// cycle or pass; they are atomic so that this holds without leaning on where in its loop the
// thread reads them.
#pragma once

#include <atomic>

#include "platform/thread/PauseGate.h"

class ServiceObserver;

class CMapiMessages;
class CMapiSession;
class CDatabase;

class CServiceParams {
 public:
  CServiceParams(int nCleanHour, int nInterval, int nRetries, CMapiMessages* pMessages,
                 CMapiSession* pSession, CDatabase* pDatabase)
      : m_nCleanHour(nCleanHour), m_nInterval(nInterval), m_nRetries(nRetries),
        m_pMessages(pMessages), m_pSession(pSession), m_pDatabase(pDatabase) {}
  virtual ~CServiceParams() = default;

  std::atomic<int> m_nCleanHour;  // 1 to 24; not used by the service
  std::atomic<int> m_nInterval;   // minutes of sleep between cycles
  std::atomic<int> m_nRetries;    // 1 to 20: further attempts of a message refused for now
  CMapiMessages* m_pMessages;
  CMapiSession* m_pSession;
  CDatabase* m_pDatabase;
  std::atomic<bool> m_bStop{false};  // written by the window only
  std::atomic<bool> m_bBusy{false};  // written by the service thread only

  // Stands in for suspending and resuming the thread.
  PauseGate m_gate;
  // Told of each cycle and of contained failures; not owned. Null: tones only.
  ServiceObserver* m_pObserver = nullptr;
};
