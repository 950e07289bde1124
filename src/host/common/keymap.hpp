// The PC-98 keys a host can press: their key codes and the characters they give, for the
// script's key names, the window's keys and typed text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc98 {

struct Pc98Key {
  uint8_t code = 0;
  uint8_t character = 0;  // the character code of the key word (with no modifiers)
};

// ESC, RETURN, BS, INS, DEL, LEFT, RIGHT, UP, DOWN, ROLLUP, ROLLDOWN, TAB, SPACE, or one
// letter (either case): the key it names.
std::optional<Pc98Key> key_by_name(std::string_view name);

// The key that types an ASCII character on the PC-98 keyboard (with SHIFT if `shifted`),
// or nullopt for a character no key gives.
struct TypedKey {
  uint8_t code = 0;
  bool shifted = false;
};
std::optional<TypedKey> key_for_character(uint8_t ascii);

// The character a key gives with the modifiers held: letters are lower case, upper case
// with SHIFT; CTRL gives the control code of a letter; GRPH gives no character (0).
uint8_t key_character(const Pc98Key& key, bool shift, bool ctrl, bool grph);

class Keyboard;
// Text the user typed (UTF-8), into the keyboard: an ASCII character by its key, any other
// character as its Shift-JIS bytes (if it has any). Nothing while CTRL or GRPH is held: a
// key's word then comes from the press itself.
void type_text(Keyboard& kb, const std::string& utf8);

}  // namespace pc98
