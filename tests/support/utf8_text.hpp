// Text written as UTF-8 in a test: the sources are compiled with Shift-JIS narrow literals,
// and what a terminal or a tool reads is UTF-8, so such text is written u8"..." and taken
// as bytes here.
#pragma once

#include <string>

namespace quivar_test {

inline std::string utf8(const char8_t* text) { return std::string(reinterpret_cast<const char*>(text)); }

}  // namespace quivar_test
