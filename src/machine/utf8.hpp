// UTF-8 of one Unicode character: for the Shift-JIS conversions and the build's tools.
#pragma once

#include <cstdint>
#include <string>

namespace pc98 {

inline void append_utf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | c >> 12);
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | c >> 18);
    out += char(0x80 | (c >> 12 & 0x3F));
    out += char(0x80 | (c >> 6 & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

inline std::string utf8_of(uint32_t c) {
  std::string s;
  append_utf8(s, c);
  return s;
}

}  // namespace pc98
