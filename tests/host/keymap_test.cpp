// The PC-98 keyboard as the hosts press it: which key types a character, and the character a
// key gives with SHIFT, CTRL or GRPH.
#include "host/common/keymap.hpp"

#include <gtest/gtest.h>

namespace {

// Each row gives a character, the key code that types it and whether SHIFT is needed. Pairs such
// as 'a' and 'A' share code 0x1D, so only the shifted flag tells them apart.
TEST(Keymap, CharactersAndTheirKeys) {
  const struct {
    char c;
    uint8_t code;
    bool shifted;
  } cases[] = {{'a', 0x1D, false}, {'A', 0x1D, true}, {'q', 0x10, false},  {'M', 0x2F, true},
               {'1', 0x01, false}, {'!', 0x01, true}, {'0', 0x0A, false},  {'@', 0x1A, false},
               {'+', 0x26, true},  {'*', 0x27, true}, {'_', 0x33, true},   {' ', 0x34, false},
               {'/', 0x32, false}, {'?', 0x32, true}, {'\r', 0x1C, false}, {'\b', 0x0E, false}};
  for (const auto& c : cases) {
    std::optional<pc98::TypedKey> k = pc98::key_for_character(uint8_t(c.c));
    // Stops the test before k is dereferenced when a character has no key.
    ASSERT_TRUE(k) << c.c;
    EXPECT_EQ(k->code, c.code) << c.c;
    EXPECT_EQ(k->shifted, c.shifted) << c.c;
  }
  // Control codes are not looked up backwards: 0x01 has no typing key here, though CTRL with the A
  // key gives it in the next test.
  EXPECT_FALSE(pc98::key_for_character(0x01));
  EXPECT_FALSE(pc98::key_for_character(0x7F));
}

TEST(Keymap, WhatAKeyGivesWithItsModifiers) {
  // The second field is the key's plain character. The underscore key carries 0 there, yet must
  // still give '_' with no modifier.
  pc98::Pc98Key a{0x1D, 'a'}, one{0x01, '1'}, esc{0x00, 0x1B}, underscore{0x33, 0};
  const struct {
    pc98::Pc98Key key;
    bool shift, ctrl, grph;
    uint8_t character;
  } cases[] = {{a, false, false, false, 'a'},         {a, true, false, false, 'A'},
               {a, false, true, false, 0x01},         {a, true, true, false, 0x01},
               {a, false, false, true, 0x00},         {one, true, false, false, '!'},
               {one, false, true, false, 0x00},       {esc, true, false, false, 0x1B},
               {underscore, false, false, false, '_'}};
  // CTRL wins over SHIFT: 'a' (0x61) gives 0x01 either way. A digit with CTRL and a letter with
  // GRPH give 0, while ESC is unchanged by SHIFT.
  for (const auto& c : cases)
    EXPECT_EQ(pc98::key_character(c.key, c.shift, c.ctrl, c.grph), c.character)
        << int(c.key.code) << c.shift << c.ctrl << c.grph;
}

TEST(Keymap, KeyNamesIgnoreCase) {
  EXPECT_EQ(pc98::key_by_name("rollup")->code, 0x36);
  EXPECT_EQ(pc98::key_by_name("Esc")->character, 0x1B);
  EXPECT_EQ(pc98::key_by_name("z")->code, 0x29);
  EXPECT_FALSE(pc98::key_by_name("F1"));
  EXPECT_FALSE(pc98::key_by_name(""));
  // A name must match whole: "AB" does not fall back to the key of its first letter.
  EXPECT_FALSE(pc98::key_by_name("AB"));
}

}  // namespace
