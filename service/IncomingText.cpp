#include "service/IncomingText.h"

std::string CutAtCharacter(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return std::string(text);
  // text[cut] is the first byte left out. While it continues a character (10xxxxxx), that
  // character began before the cut, so move the cut back to its lead byte. A UTF-8 character
  // has at most three continuation bytes; a longer run is not UTF-8 and is cut where it stands,
  // so malformed text never loses more than three bytes to the search.
  std::size_t cut = maxBytes;
  for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
    --cut;
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = maxBytes;
  return std::string(text.substr(0, cut));
}
