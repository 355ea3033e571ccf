// The sanitizer builds' own proof: a throwaway program with a fault put in on purpose is run
// with the test command's sanitizer settings, and the report must name the fault; the same
// program without the fault must run clean, so that the report is about the fault alone and the
// suppressions hide nothing of ours.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/Subprocess.h"
#include "support/TestEnv.h"

namespace {

using namespace std::chrono_literals;

struct Probe {
  const char* name;     // for the test's name
  const char* program;  // the throwaway binary, built only in its sanitizer build
  const char* variable;  // a setting of the test command the probe depends on
  const char* report;   // what the report must say
  const char* culprit;  // the frame it must name
};

const std::vector<Probe>& Probes() {
  static const std::vector<Probe> probes = {
#ifdef TRALVIK_LEAK_PROBE
      // GLib's slice allocator hides GMime objects from the leak check unless G_SLICE says
      // always-malloc; and a whole-library suppression would hide this leak too.
      {"LeakedGmimeMessage", TRALVIK_LEAK_PROBE, "G_SLICE", "ERROR: LeakSanitizer: detected memory leaks",
       "g_mime_message_new"},
#endif
#ifdef TRALVIK_RACE_PROBE
      // Two threads writing one plain int.
      {"DataRace", TRALVIK_RACE_PROBE, "TSAN_OPTIONS", "WARNING: ThreadSanitizer: data race", "DataRaceProbe.cpp"},
#endif
  };
  return probes;
}

class SanitizerReport : public testing::TestWithParam<Probe> {
 protected:
  struct Run {
    int status;
    std::string stderrText;
  };
  Run RunProbe(const char* mode) {
    // Full stacks, so that the report can name the function that made the object (frame-pointer
    // unwinding stops inside the system libraries).
    const std::string asan = testenv::Get("ASAN_OPTIONS");
    testproc::Subprocess probe({GetParam().program, mode},
                               {{"ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "fast_unwind_on_malloc=0"}},
                               dir.path());
    const int status = probe.Wait(120s);
    return {status, probe.Stderr()};
  }
  testenv::ScratchDir dir;
};

TEST_P(SanitizerReport, TheFaultIsReportedAndTheCleanRunIsNot) {
  TRALVIK_REQUIRE_ENV(GetParam().variable);
  const Run faulty = RunProbe("fault");
  EXPECT_NE(faulty.status, 0) << faulty.stderrText;
  EXPECT_NE(faulty.stderrText.find(GetParam().report), std::string::npos) << faulty.stderrText;
  EXPECT_NE(faulty.stderrText.find(GetParam().culprit), std::string::npos) << faulty.stderrText;

  const Run clean = RunProbe("clean");
  EXPECT_EQ(clean.status, 0) << clean.stderrText;
  EXPECT_EQ(clean.stderrText.find("Sanitizer"), std::string::npos) << clean.stderrText;
}

INSTANTIATE_TEST_SUITE_P(Probes, SanitizerReport, testing::ValuesIn(Probes()),
                         [](const testing::TestParamInfo<Probe>& info) { return std::string(info.param.name); });

}  // namespace
