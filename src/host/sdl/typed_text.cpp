#include "host/sdl/typed_text.hpp"

#include <optional>
#include <string>

#include "host/common/keymap.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

namespace {

// The length of the UTF-8 sequence a byte of 80h or above starts.
size_t sequence_length(uint8_t lead) { return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1; }

}  // namespace

void type_text(Keyboard& kb, std::string_view utf8) {
  for (size_t i = 0; i < utf8.size(); ++i) {
    uint8_t c = uint8_t(utf8[i]);
    if (c < 0x80) {
      std::optional<TypedKey> k = key_for_character(c);
      if (k)
        kb.press(k->code, c);
      else
        kb.type_byte(c);
      continue;
    }
    // One whole UTF-8 character, typed as its Shift-JIS bytes (if it has any).
    size_t len = sequence_length(c);
    std::optional<std::string> sjis = utf8_to_sjis(utf8.substr(i, len));
    if (sjis)
      for (char b : *sjis) kb.type_byte(uint8_t(b));
    i += len - 1;
  }
}

}  // namespace pc98
