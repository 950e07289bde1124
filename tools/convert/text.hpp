// Text the converter prints: names made safe for a terminal, and counts a reader can read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace convert {

// UTF-8 text with every control character (C0, DEL and C1) written as \xNN, so that a
// crafted name cannot move the cursor, clear the screen or forge another line.
std::string escape_controls(std::string_view utf8);

// 2216000 -> "2,216,000".
std::string thousands(uint64_t n);

// Seconds with three decimals: 1000 frames at 16540 Hz -> "0.060".
std::string seconds(uint64_t frames, uint32_t rate_hz);

}  // namespace convert
