// Texts from the mail system are cut to the 255 bytes a column of the store holds, never in the
// middle of a UTF-8 character.
#include <gtest/gtest.h>

#include <string>

#include "service/IncomingText.h"

namespace {

struct CutCase {
  const char* why;
  std::string text;
  std::size_t max;
  std::string expected;
};

std::string Repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(IncomingTextTest, CutsAtACharacterBoundary) {
  const std::string a254 = Repeat("a", 254);
  const CutCase cases[] = {
      {"fits exactly: unchanged", Repeat("a", 255), 255, Repeat("a", 255)},
      {"empty stays empty", "", 255, ""},
      {"ASCII is cut at the limit", Repeat("a", 300), 255, Repeat("a", 255)},
      // "ą" is two bytes; byte 255 would be its first half.
      {"a two-byte character across the limit is left out whole", a254 + "ąb", 255, a254},
      {"a two-byte character ending at the limit is kept", Repeat("a", 253) + "ąb", 255, Repeat("a", 253) + "ą"},
      // "€" is three bytes, "😀" four: each split at every inner position.
      {"three-byte character cut after its first byte", a254 + "€", 255, a254},
      {"three-byte character cut after its second byte", Repeat("a", 253) + "€", 255, Repeat("a", 253)},
      {"four-byte character cut after its third byte", Repeat("a", 252) + "😀", 255, Repeat("a", 252)},
      {"four-byte character cut after its first byte", a254 + "😀", 255, a254},
      {"Polish text of two-byte characters stays whole characters", Repeat("ż", 200), 255, Repeat("ż", 127)},
      // Not UTF-8: a run of continuation bytes longer than any character is cut where it stands
      // rather than eating back through the text.
      {"malformed run of continuation bytes", Repeat("a", 250) + Repeat("\x80", 10), 255,
       Repeat("a", 250) + Repeat("\x80", 5)},
      {"a small limit", "żółw", 3, "ż"},
  };
  for (const CutCase& c : cases) {
    EXPECT_EQ(CutAtCharacter(c.text, c.max), c.expected) << c.why;
    EXPECT_LE(CutAtCharacter(c.text, c.max).size(), c.max) << c.why;
  }
}

}  // namespace
