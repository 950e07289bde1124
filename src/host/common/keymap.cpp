/*
 * Translates between key names, ASCII characters and PC-98 key codes by two constant tables, and
 * feeds typed text to the keyboard. Named keys are looked up in the first table, characters in the
 * second, which is searched in both directions: from character to key and from key to character.
 */
#include "host/common/keymap.hpp"

#include <array>
#include <cctype>
#include <string>

#include "machine/keyboard.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

namespace {

struct NamedKey {
  const char* name;
  Pc98Key key;
};

// Keys that are no characters; the character codes are those of the PC-98 keyboard BIOS
// (the arrows give the console's cursor controls).
constexpr NamedKey kNamedKeys[] = {
    {"ESC", {key::kEsc, 0x1B}},
    {"RETURN", {key::kReturn, 0x0D}},
    {"BS", {key::kBackspace, 0x08}},
    {"INS", {key::kInsert, 0x00}},
    {"DEL", {key::kDelete, 0x7F}},
    {"LEFT", {key::kLeft, 0x08}},
    {"RIGHT", {key::kRight, 0x0C}},
    {"UP", {key::kUp, 0x0B}},
    {"DOWN", {key::kDown, 0x0A}},
    {"ROLLUP", {key::kRollUp, 0x00}},
    {"ROLLDOWN", {key::kRollDown, 0x00}},
    {"TAB", {0x0F, 0x09}},
    {"SPACE", {0x34, 0x20}},
};

// The JIS layout of the PC-98 keyboard: for each key code from 00h, the character without
// and with SHIFT (0: none).
struct KeyChars {
  uint8_t code;
  char plain, shifted;
};
// A search takes the first row that matches, so a character should stand in one row only. Space
// stands in both columns of its row and is found as the plain one.
constexpr KeyChars kCharacterKeys[] = {
    {0x01, '1', '!'}, {0x02, '2', '"'},  {0x03, '3', '#'},  {0x04, '4', '$'}, {0x05, '5', '%'},
    {0x06, '6', '&'}, {0x07, '7', '\''}, {0x08, '8', '('},  {0x09, '9', ')'}, {0x0A, '0', 0},
    {0x0B, '-', '='}, {0x0C, '^', '`'},  {0x0D, '\\', '|'}, {0x10, 'q', 'Q'}, {0x11, 'w', 'W'},
    {0x12, 'e', 'E'}, {0x13, 'r', 'R'},  {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'},
    {0x17, 'i', 'I'}, {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '@', '~'}, {0x1B, '[', '{'},
    {0x1D, 'a', 'A'}, {0x1E, 's', 'S'},  {0x1F, 'd', 'D'},  {0x20, 'f', 'F'}, {0x21, 'g', 'G'},
    {0x22, 'h', 'H'}, {0x23, 'j', 'J'},  {0x24, 'k', 'K'},  {0x25, 'l', 'L'}, {0x26, ';', '+'},
    {0x27, ':', '*'}, {0x28, ']', '}'},  {0x29, 'z', 'Z'},  {0x2A, 'x', 'X'}, {0x2B, 'c', 'C'},
    {0x2C, 'v', 'V'}, {0x2D, 'b', 'B'},  {0x2E, 'n', 'N'},  {0x2F, 'm', 'M'}, {0x30, ',', '<'},
    {0x31, '.', '>'}, {0x32, '/', '?'},  {0x33, 0, '_'},    {0x34, ' ', ' '},
};

}  // namespace

std::optional<Pc98Key> key_by_name(std::string_view name) {
  std::string upper(name);
  // The cast matters: toupper is undefined for the negative values a plain char may hold.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (const NamedKey& k : kNamedKeys)
    if (upper == k.name) return k.key;
  if (upper.size() == 1 && upper[0] >= 'A' && upper[0] <= 'Z') {
    // Each capital letter is in the table's shifted column, so t has a value here. Both "a" and
    // "A" give code 1Dh with the character 'a'.
    auto t = key_for_character(uint8_t(upper[0]));
    return Pc98Key{t->code, uint8_t(std::tolower(upper[0]))};
  }
  return std::nullopt;
}

std::optional<TypedKey> key_for_character(uint8_t ascii) {
  // These three control codes are in no row of the character table. 08h is also what the LEFT key
  // gives, but here it means backspace.
  if (ascii == 0x0D) return TypedKey{key::kReturn, false};
  if (ascii == 0x08) return TypedKey{key::kBackspace, false};
  if (ascii == 0x1B) return TypedKey{key::kEsc, false};
  for (const KeyChars& k : kCharacterKeys) {
    if (k.plain && uint8_t(k.plain) == ascii) return TypedKey{k.code, false};
    if (k.shifted && uint8_t(k.shifted) == ascii) return TypedKey{k.code, true};
  }
  return std::nullopt;
}

uint8_t key_character(const Pc98Key& k, bool shift, bool ctrl, bool grph) {
  // GRPH wins over CTRL, and CTRL over SHIFT.
  if (grph) return 0;
  for (const KeyChars& c : kCharacterKeys) {
    if (c.code != k.code) continue;
    // Key 33h has no plain character and gives '_' with or without SHIFT.
    char plain = c.plain ? c.plain : c.shifted;
    // CTRL with 'c' gives 63h & 1Fh = 03h; a digit or sign gives 0.
    if (ctrl) return (plain >= 'a' && plain <= 'z') ? uint8_t(plain & 0x1F) : 0;
    // A key without a shifted character, such as '0', keeps its plain one under SHIFT.
    return uint8_t(shift && c.shifted ? c.shifted : plain);
  }
  // Keys outside the table, such as RETURN or the arrows, keep their own character under SHIFT and
  // CTRL.
  return k.character;
}

void type_text(Keyboard& kb, const std::string& utf8) {
  if (kb.shift_state() & (shift_bit::kCtrl | shift_bit::kGrph)) return;
  for (size_t i = 0; i < utf8.size(); ++i) {
    uint8_t c = uint8_t(utf8[i]);
    if (c < 0x80) {
      std::optional<TypedKey> k = key_for_character(c);
      // The press carries c itself, so a capital needs no SHIFT held. Characters without a key,
      // such as a tab or line feed, go in as bare bytes.
      if (k)
        kb.press(k->code, c);
      else
        kb.type_byte(c);
      continue;
    }
    // One whole UTF-8 character, typed as its Shift-JIS bytes (if it has any).
    size_t len = (c >= 0xF0) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC0) ? 2 : 1;
    // The lead byte gives the length, E3h for instance 3 bytes. At the end of the text substr
    // returns only what is left, and a stray continuation byte counts as one character.
    std::optional<std::string> sjis = utf8_to_sjis(utf8.substr(i, len));
    if (sjis)
      for (char b : *sjis) kb.type_byte(uint8_t(b));
    // The loop's own increment steps over the last byte.
    i += len - 1;
  }
}

}  // namespace pc98
