// Text the window's input method gives (UTF-8), typed on the PC-98 keyboard.
#pragma once

#include <string_view>

#include "machine/keyboard.hpp"

namespace pc98 {

// An ASCII character a key gives is pressed as that key with its character (the key comes
// up with the key's own release); any other ASCII byte and every Shift-JIS byte of a wider
// character go into the key buffer as typed bytes. A character with no Shift-JIS code is
// left out.
void type_text(Keyboard& kb, std::string_view utf8);

}  // namespace pc98
