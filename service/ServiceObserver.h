// What the service tells whoever watches it. The window watches nothing (the service signals
// only with tones); the headless program prints a line for each event. Called on the service
// thread; an observer must not throw.
#pragma once

#include <chrono>
#include <string>

struct CycleSummary {
  std::string noPasses;  // why the cycle ran no pass (the store held by another gateway, the
                         // data source down); empty when it ran them
  int sent = 0;          // head rows marked 1
  int failed = 0;        // head rows marked 4
  int deferred = 0;      // queued messages refused for now, left at 0 for another attempt
  int stored = 0;        // incoming messages stored and marked read
  int storeFailures = 0; // incoming messages left unread for a later cycle
  std::chrono::milliseconds outgoingTime{0};
  std::chrono::milliseconds incomingTime{0};
};

class ServiceObserver {
 public:
  virtual ~ServiceObserver() = default;
  // A failure that the window signals only with a tone, or that the service contains silently:
  // where it happened (for example "SRVHEAD ID 42: status write") and the error's own words
  // (SQL state and driver text, or the mail error). Never a password.
  virtual void OnFailure(const std::string& where, const std::string& error) = 0;
  virtual void OnCycleEnd(const CycleSummary& summary) = 0;
  // A change of the service's state that is no failure: the store's lease taken or found held
  // by another gateway, the data source open again.
  virtual void OnNotice(const std::string& text) { (void)text; }
};
