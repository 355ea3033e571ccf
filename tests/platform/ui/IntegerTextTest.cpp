#include "platform/ui/IntegerText.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

struct Case {
  std::string text;
  std::optional<int> value;
  const char* fault;  // what a wrong answer would mean
};

TEST(IntegerText, ReadsExactlyTheAcceptedForms) {
  const Case cases[] = {
      {"20", 20, "plain number"},
      {"0", 0, "zero typed as a digit is a number"},
      {"000", 0, "leading zeros"},
      {"007", 7, "leading zeros before a value"},
      {"  15\t ", 15, "blanks and tabs around the number"},
      {"\t-3", -3, "a negative number reaches the range test"},
      {"+12", 12, "a plus sign"},
      {"", std::nullopt, "an empty field is not zero"},
      {"   ", std::nullopt, "blanks only"},
      {"+0", std::nullopt, "zero typed with a sign"},
      {"-0", std::nullopt, "zero typed with a sign"},
      {" -00", std::nullopt, "zero typed with a sign and more zeros"},
      {"-", std::nullopt, "a lone sign"},
      {"+ 5", std::nullopt, "a blank between sign and digits"},
      {"--5", std::nullopt, "two signs"},
      {"abc", std::nullopt, "letters"},
      {"12a", std::nullopt, "a letter after the digits"},
      {"1.5", std::nullopt, "a decimal point"},
      {"1,5", std::nullopt, "a decimal comma"},
      {"1 2", std::nullopt, "a second number"},
      {"0x10", std::nullopt, "hexadecimal"},
      {"1e3", std::nullopt, "an exponent"},
      {"5\n", std::nullopt, "a line feed is not a blank"},
      {"2147483647", 2147483647, "the largest 32-bit number"},
      {"-2147483648", -2147483648, "the smallest 32-bit number"},
      {"2147483648", 2147483647, "beyond the range is held at the bound, never wrapped"},
      {"4294967297", 2147483647, "a value that would wrap round to 1"},
      {"-99999999999999999999", -2147483648, "far below the range"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::ParseIntegerText(c.text), c.value) << "\"" << c.text << "\": " << c.fault;
  }
}

}  // namespace
