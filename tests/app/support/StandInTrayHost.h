// A tray host of the test's choosing, in the desktop's place while it lives: the offscreen
// platform has no tray of either kind, and a test must show each kind and none.
#pragma once

#include "app/TrayHost.h"

namespace apptest {

class StandInTrayHost : public TrayHost {
 public:
  enum class Kind { None, XEmbed, StatusNotifier };

  explicit StandInTrayHost(Kind kind) : m_kind(kind) { SetTrayHostForTesting(this); }
  ~StandInTrayHost() override { SetTrayHostForTesting(nullptr); }
  StandInTrayHost(const StandInTrayHost&) = delete;
  StandInTrayHost& operator=(const StandInTrayHost&) = delete;

  // The tray the desktop has from now on (one that came or went).
  void Become(Kind kind) { m_kind = kind; }

  bool IsStatusNotifierHost() const override { return m_kind == Kind::StatusNotifier; }
  bool IsAvailable(bool statusNotifierIcon) const override {
    return m_kind == (statusNotifierIcon ? Kind::StatusNotifier : Kind::XEmbed);
  }

 private:
  Kind m_kind;
};

}  // namespace apptest
