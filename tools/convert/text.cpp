/*
 * Builds the strings for printed messages: control characters escaped, digits grouped, and frame
 * counts turned into seconds with integer arithmetic.
 */
#include "convert/text.hpp"

#include <cstdio>

namespace convert {

namespace {

void append_hex(std::string& out, uint8_t byte) {
  // Four characters and the terminator.
  char buffer[5];
  std::snprintf(buffer, sizeof buffer, "\\x%02x", byte);
  out += buffer;
}

}  // namespace

std::string escape_controls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  // A C1 control takes two bytes, and both are consumed: C2 9B comes out as \x9b.
  for (size_t i = 0; i < utf8.size(); ++i) {
    uint8_t b = uint8_t(utf8[i]);
    if (b < 0x20 || b == 0x7F) {
      append_hex(out, b);
    } else if (b == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 &&
               uint8_t(utf8[i + 1]) <= 0x9F) {
      // U+0080..U+009F: CSI (U+009B) alone starts an escape sequence on many terminals.
      append_hex(out, uint8_t(utf8[++i]));
    } else {
      out += char(b);
    }
  }
  return out;
}

std::string thousands(uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits remains: 2216000 gets one with six left and
    // one with three.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string seconds(uint64_t frames, uint32_t rate_hz) {
  if (rate_hz == 0) return "0.000";
  // Half the rate is added to round to the nearest millisecond: 1008270 / 16540 gives 60.
  uint64_t ms = (frames * 1000 + rate_hz / 2) / rate_hz;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%llu.%03llu", static_cast<unsigned long long>(ms / 1000),
                static_cast<unsigned long long>(ms % 1000));
  return buffer;
}

}  // namespace convert
