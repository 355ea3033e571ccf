#include "daemon/CheckReport.h"

namespace {

// Driver texts carry line breaks; a finding stays one line.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return text;
}

}  // namespace

void CheckReport::Section(const std::string& title) { m_out << "\n" << title << "\n"; }

void CheckReport::Setting(const std::string& name, const std::string& value) {
  m_out << "  " << name << ": " << OneLine(value) << "\n";
}

void CheckReport::Ok(const std::string& text) { m_out << "  ok: " << OneLine(text) << "\n"; }

void CheckReport::Warning(const std::string& text) {
  ++m_warnings;
  m_out << "  WARNING: " << OneLine(text) << "\n";
}

void CheckReport::Problem(const std::string& text) {
  ++m_problems;
  m_out << "  PROBLEM: " << OneLine(text) << "\n";
}

int CheckReport::Finish() {
  m_out << "\n"
        << (m_problems == 0 ? "Check passed" : "Check failed") << ": " << m_problems
        << (m_problems == 1 ? " problem, " : " problems, ") << m_warnings << (m_warnings == 1 ? " warning" : " warnings")
        << ".\n";
  m_out.flush();
  return m_problems == 0 ? 0 : 1;
}
