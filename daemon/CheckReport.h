// The report of tralvik-service --check: sections of settings and findings, printed as they are
// found, with the count of problems and warnings at the end.
#pragma once

#include <ostream>
#include <string>

class CheckReport {
 public:
  explicit CheckReport(std::ostream& out) : m_out(out) {}

  void Section(const std::string& title);
  void Setting(const std::string& name, const std::string& value);
  void Ok(const std::string& text);
  // Works, but not as well as it should, or will fail in some setting; does not change the result.
  void Warning(const std::string& text);
  // The service would fail or misbehave: the check ends with status 1.
  void Problem(const std::string& text);
  // The closing line; returns the exit status (0 without problems, else 1).
  int Finish();

  int problems() const { return m_problems; }

 private:
  std::ostream& m_out;
  int m_problems = 0;
  int m_warnings = 0;
};
