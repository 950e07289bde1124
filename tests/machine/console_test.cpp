/*
 * Feeds a console byte strings of text, Shift-JIS and escape sequences and checks both places they
 * end up: the cells of the text screen and the UTF-8 passed to a terminal sink. Within a test the
 * writes share one screen, cursor and terminal string, so later checks depend on earlier writes.
 * The keyboard tests need no console: they build a keyboard on a bare block of low memory and read
 * back its key buffer, shift state and pressed-key bitmap.
 */
#include "machine/console.hpp"

#include <gtest/gtest.h>

#include <string>

#include "machine/keyboard.hpp"
#include "machine/text_screen.hpp"

namespace {

struct ConsoleFixture : ::testing::Test {
  // Declared before the console, which is built from it: members are constructed in declaration
  // order.
  pc98::TextScreen screen;
  pc98::Console console{screen};
  std::string terminal;
  ConsoleFixture() {
    console.set_terminal_sink([this](std::string_view t) { terminal.append(t); });
  }
};

TEST_F(ConsoleFixture, CursorPositionAndClearReachTheTextScreen) {
  // Sequences count rows and columns from 1, the screen from 0: 11;20 is cell (10, 19).
  console.write("abc\x1b[11;20HXY");
  EXPECT_STREQ(screen.row_ascii(0), "abc");
  EXPECT_EQ(screen.code_at(10, 19), 'X');
  EXPECT_EQ(screen.code_at(10, 20), 'Y');
  EXPECT_EQ(screen.attribute_at(10, 19), pc98::TextScreen::kNormalAttribute);
  console.write("\x1b*");
  EXPECT_STREQ(screen.row_ascii(10), "");
  EXPECT_EQ(console.cursor_row(), 0);
  EXPECT_EQ(console.cursor_column(), 0);
}

// The numbers of a sequence can come from outside (a file name the disk-error prompt
// prints): however long, they place the cursor at the edge, never somewhere else.
TEST_F(ConsoleFixture, HugeCursorNumbersStopAtTheLastRowAndColumn) {
  struct Case {
    const char* sequence;
    int row, column;
  } cases[] = {
      {"\x1b[2147483648;2H", 24, 1},
      {"\x1b[3;4294967297H", 2, 79},
      {"\x1b[4294967296;1H", 24, 0},
  };
  // 4294967297 is 2^32 + 1: cut to 32 bits it would be 1 and give column 0, not 79.
  for (const Case& c : cases) {
    console.write(c.sequence);
    EXPECT_EQ(console.cursor_row(), c.row) << c.sequence + 1;
    EXPECT_EQ(console.cursor_column(), c.column) << c.sequence + 1;
  }
}

TEST_F(ConsoleFixture, KanjiTakesTwoCellsInJisForm) {
  console.write(
      "\x82\xa0"
      "A");                                 // あ (JIS 2422h), then A
  // The JIS bytes are 24h 22h: 22h goes high and 24h - 20h = 04h goes low.
  EXPECT_EQ(screen.code_at(0, 0), 0x2204);  // second JIS byte high, first - 20h low
  EXPECT_EQ(screen.code_at(0, 1), 0x2284);  // right half: bit 7 of the low byte
  EXPECT_EQ(screen.code_at(0, 2), 'A');
  console.write("\xb1");  // half-width katakana: one cell, the byte itself
  EXPECT_EQ(screen.code_at(0, 3), 0xB1);
}

TEST_F(ConsoleFixture, TerminalGetsUtf8WithoutEscapesOnlyWhileTheConsoleOwnsTheScreen) {
  console.write(
      "\x1b[>1l\x1b[>5l\x1b*"
      "\x90\xb3\x8f\xed\r\n");  // 正常
  EXPECT_EQ(terminal, "\xe6\xad\xa3\xe5\xb8\xb8\n");
  terminal.clear();
  console.write("\x1b[>3l\x1b[>1h\x1b[>5h\x1b*hidden");  // a program takes the screen over
  EXPECT_EQ(terminal, "");
  EXPECT_FALSE(console.cursor_shown());
  EXPECT_STREQ(screen.row_ascii(0), "hidden");
  // This one sequence is enough to bring the terminal output back.
  console.write("\x1b[>1lback\n");
  EXPECT_EQ(terminal, "back\n");
}

// The escape must discard the waiting 83h; if it were kept, it would pair with a later byte and
// garble the kanji after it.
TEST_F(ConsoleFixture, ALeadByteCutOffByASequencePairsWithNothing) {
  console.write(
      "AB\x83\x1b[13;24H\x83\x66"
      "CD");  // a name cut inside a kanji, then デ
  EXPECT_EQ(terminal,
            "AB\xe3\x83\x87"
            "CD");
}

TEST_F(ConsoleFixture, LongOutputWrapsAndScrolls) {
  for (int i = 0; i < 26; ++i) console.write("line\n");
  EXPECT_EQ(console.cursor_row(), pc98::TextScreen::kRows - 1);
  // The cursor reaches row 24 after 24 newlines; the last two scroll, leaving the newest line on
  // row 23.
  EXPECT_STREQ(screen.row_ascii(23), "line");
  console.write(std::string(81, 'x'));
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST(Keyboard, KeysFillTheBufferAndTheBitmapShiftKeysOnlyTheState) {
  pc98::LowMemory low;
  pc98::Keyboard kb(low);
  kb.press(pc98::key::kReturn, 0x0D);
  // 1Ch / 8 = 3 selects the byte, 1Ch & 7 = 4 the bit, hence mask 10h.
  EXPECT_TRUE(low[0x052D] & 0x10) << "RETURN is key 1Ch: byte 052Dh, bit 4";
  kb.release(pc98::key::kReturn);
  EXPECT_FALSE(low[0x052D] & 0x10);
  ASSERT_TRUE(kb.has_key());
  EXPECT_EQ(kb.take(), 0x1C0D);
  kb.press(pc98::key::kShift, 0);
  EXPECT_FALSE(kb.has_key());
  EXPECT_EQ(kb.shift_state(), pc98::shift_bit::kShift);
  kb.release(pc98::key::kShift);
  kb.press(pc98::key::kCaps, 0);
  kb.release(pc98::key::kCaps);
  EXPECT_EQ(kb.shift_state(), pc98::shift_bit::kCaps) << "CAPS locks";
  kb.press(pc98::key::kCaps, 0);
  EXPECT_EQ(kb.shift_state(), 0);
}

TEST(Keyboard, FullBufferDropsFurtherKeys) {
  pc98::LowMemory low;
  pc98::Keyboard kb(low);
  for (int i = 0; i < 20; ++i) kb.type_byte(uint8_t('a' + i));
  // The first key is still there below, so a full buffer refuses new keys and does not overwrite
  // old ones.
  EXPECT_EQ(kb.buffered(), pc98::Keyboard::kBufferWords);
  EXPECT_EQ(kb.take(), (pc98::Keyboard::kTypedKeyCode << 8) | 'a') << "a typed byte carries no key's code";
}

}  // namespace
