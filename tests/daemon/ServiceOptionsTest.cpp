// The command line of tralvik-service: the window's defaults and ranges, and clear refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "daemon/ServiceOptions.h"

namespace {

TEST(ServiceOptionsTest, DefaultsAreTheWindowsDefaults) {
  const ParsedOptions parsed = ParseServiceOptions({});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.interval, 20);
  EXPECT_EQ(parsed.options.retries, 1);
  EXPECT_FALSE(parsed.options.once);
}

struct Accepted {
  std::vector<std::string> args;
  int interval;
  int retries;
  bool once;
};

TEST(ServiceOptionsTest, AcceptsTheRangesInBothSpellings) {
  const Accepted cases[] = {
      {{"--interval", "0"}, 0, 1, false},  // back-to-back cycles are allowed
      {{"--interval=1000"}, 1000, 1, false},
      {{"--retries", "20", "--once"}, 20, 20, true},
      {{"--once", "--retries=1", "--interval", "5"}, 5, 1, true},
      {{"--interval", "007"}, 7, 1, false},
      {{"--interval", "3", "--interval", "4"}, 4, 1, false},  // the last one counts
  };
  for (const Accepted& c : cases) {
    const ParsedOptions parsed = ParseServiceOptions(c.args);
    EXPECT_EQ(parsed.error, "") << c.args[0];
    EXPECT_EQ(parsed.options.interval, c.interval) << c.args[0];
    EXPECT_EQ(parsed.options.retries, c.retries) << c.args[0];
    EXPECT_EQ(parsed.options.once, c.once) << c.args[0];
  }
}

TEST(ServiceOptionsTest, TheProfileAndTheDataSourceAreChosenInBothSpellings) {
  const ParsedOptions defaults = ParseServiceOptions({"--check"});
  EXPECT_TRUE(defaults.options.check);
  EXPECT_EQ(defaults.options.choice.profile, "");
  EXPECT_EQ(defaults.options.choice.dataSource, "Ostrenda");

  const ParsedOptions chosen = ParseServiceOptions({"--profile", "/etc/tralvik/profile.ini", "--dsn=Biuro 2"});
  EXPECT_EQ(chosen.error, "");
  EXPECT_EQ(chosen.options.choice.profile, "/etc/tralvik/profile.ini");
  EXPECT_EQ(chosen.options.choice.dataSource, "Biuro 2");
}

struct Refused {
  std::vector<std::string> args;
  std::string error;
};

TEST(ServiceOptionsTest, RefusesWithAMessageNamingTheArgument) {
  const std::string intervalRange = "--interval takes a whole number of minutes from 0 to 1000, not ";
  const std::string retriesRange = "--retries takes a whole number of retries from 1 to 20, not ";
  const Refused cases[] = {
      {{"--interval", "1001"}, intervalRange + "'1001'"},
      {{"--interval", "-1"}, intervalRange + "'-1'"},
      {{"--interval=+5"}, intervalRange + "'+5'"},        // a sign is not a digit
      {{"--interval", "5x"}, intervalRange + "'5x'"},      // trailing rubbish is not ignored
      {{"--interval", " 5"}, intervalRange + "' 5'"},
      {{"--interval", "2.5"}, intervalRange + "'2.5'"},
      {{"--interval="}, intervalRange + "''"},
      {{"--interval", "99999999999"}, intervalRange + "'99999999999'"},  // no overflow into range
      {{"--retries", "0"}, retriesRange + "'0'"},
      {{"--retries", "21"}, retriesRange + "'21'"},
      {{"--interval"}, "--interval needs a value"},
      {{"--intervals=5"}, "unknown option '--intervals=5'"},
      {{"--verbose"}, "unknown option '--verbose'"},
      {{"-i", "5"}, "unknown option '-i'"},
      {{"once"}, "unexpected argument 'once'"},
      {{"--profile"}, "--profile needs a value"},
      {{"--profile="}, "--profile needs a file name"},
      {{"--dsn", "Ostrenda;UID=x"}, "--dsn: the data source name 'Ostrenda;UID=x' holds a character that data source names may not have"},
      {{"--dsn="}, "--dsn: the data source name is empty"},
      {{"--once", "--check"}, "--once and --check do not go together"},
  };
  for (const Refused& c : cases) EXPECT_EQ(ParseServiceOptions(c.args).error, c.error) << c.args[0];
}

}  // namespace
