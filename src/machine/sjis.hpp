// Shift-JIS (CP932) and UTF-8: the program's texts are Shift-JIS, the host's are UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc98 {

// A lead byte of a double-byte Shift-JIS character.
inline bool is_sjis_lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Converts what it can; a byte sequence with no Unicode equivalent becomes U+FFFD.
std::string sjis_to_utf8(std::string_view sjis);
// nullopt when some character has no Shift-JIS code.
std::optional<std::string> utf8_to_sjis(std::string_view utf8);

// JIS X 0208 code (row byte high) of a double-byte Shift-JIS character.
uint16_t sjis_to_jis(uint8_t lead, uint8_t trail);

}  // namespace pc98
