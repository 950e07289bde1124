// Shift-JIS (CP932) and UTF-8: the program's texts are Shift-JIS, the host's are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc98 {

// A lead byte of a double-byte Shift-JIS character.
inline bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Bytes of the longest start of `text` (up to its zero, or `stop`) that fits in `limit` bytes
// without cutting a double-byte character; a lead byte with nothing after it is left out.
inline size_t sjis_whole_prefix(const char* text, size_t limit, char stop = '\0') {
  size_t n = 0;
  while (n < limit && text[n] != '\0' && text[n] != stop) {
    if (is_sjis_lead(uint8_t(text[n]))) {
      if (n + 2 > limit || text[n + 1] == '\0') break;
      n += 2;
    } else {
      ++n;
    }
  }
  return n;
}

// Converts what it can; a byte sequence with no Unicode equivalent becomes U+FFFD.
std::string sjis_to_utf8(std::string_view sjis);
// nullopt when some character has no Shift-JIS code.
std::optional<std::string> utf8_to_sjis(std::string_view utf8);

// JIS X 0208 code (row byte high) of a double-byte Shift-JIS character.
uint16_t sjis_to_jis(uint8_t lead, uint8_t trail);

}  // namespace pc98
