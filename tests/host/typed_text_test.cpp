// The window's text input as the PC-98 keyboard gets it: ASCII through its keys, wider
// characters as their Shift-JIS bytes, characters Shift-JIS lacks left out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "host/common/keymap.hpp"
#include "machine/keyboard.hpp"
#include "machine/memory.hpp"

namespace {

// The texts are UTF-8 bytes written out: this file's narrow literals are Shift-JIS.
struct Case {
  const char* what;
  std::string_view utf8;
  std::vector<uint16_t> words;  // the key words the buffer receives, in order
};

const Case kCases[] = {
    {"a letter is its key with its character", "e", {0x1265}},
    {"an upper-case letter keeps its character", "E", {0x1245}},
    {"hiragana A is two typed bytes", "\xE3\x81\x82", {0xFF82, 0xFFA0}},
    {"half-width katakana A is one typed byte", "\xEF\xBD\xB1", {0xFFB1}},
    {"a character with no Shift-JIS code is left out, and only that one",
     "\xF0\x9F\x98\x80"
     "e",
     {0x1265}},
    {"a kanji between letters", "a\xE6\xBC\xA2z", {0x1D61, 0xFF8A, 0xFFBF, 0x297A}},
};

TEST(TypedText, ReachesTheKeyBufferAsThePc98KeyboardTypesIt) {
  for (const Case& c : kCases) {
    pc98::LowMemory low;
    pc98::Keyboard kb(low);
    pc98::type_text(kb, std::string(c.utf8));
    std::vector<uint16_t> words;
    while (kb.has_key()) words.push_back(kb.take());
    EXPECT_EQ(words, c.words) << c.what;
  }
}

TEST(TypedText, ALetterStaysDownUntilItsKeyIsReleased) {
  pc98::LowMemory low;
  pc98::Keyboard kb(low);
  pc98::type_text(kb, "e");
  EXPECT_TRUE(kb.is_down(0x12)) << "the window's key-up releases it";
}

}  // namespace
