// The modal dialogs, driven as the user would: the pointer and buttons (MouseState, which
// no mouse interrupt touches here) and keys change at the dialog's waits.
#include "ui/dialogs/dialogs.hpp"

#include <gtest/gtest.h>

#include "machine/keyboard.hpp"
#include "support/view_fixture.hpp"
#include "view/main_screen.hpp"

namespace {

class DialogTest : public view_test::ViewTest {
 public:
  void SetUp() override {
    ViewTest::SetUp();
    disk_error_prompt_enabled = 0;
  }
};

TEST_F(DialogTest, ShowErrorWithCodeZeroDrawsNothing) {
  draw_main_screen();
  std::vector<uint8_t> before = planes();
  int idles = host().idles();
  EXPECT_FALSE(show_error(error_code::kNone));
  EXPECT_EQ(planes(), before);
  EXPECT_EQ(host().idles(), idles) << "and waits for nothing";
}

TEST_F(DialogTest, ShowErrorWaitsForAClickThenRedraws) {
  draw_main_screen();
  std::vector<uint8_t> before = planes();
  bool shown = false;
  look([&] { shown = shows_text(24, 208, "　　　読み込みエラー", 15); });
  key(pc98::key::kReturn, 0x0D);  // keys do not dismiss it
  look([&] { EXPECT_TRUE(shows_text(24, 208, "　　　読み込みエラー", 15)) << "still up after a key"; });
  click(639, 399);  // where the pointer was: the screen afterwards is the one before
  EXPECT_TRUE(show_error(error_code::kReadFailed));
  EXPECT_TRUE(shown);
  EXPECT_EQ(planes(), before) << "the main screen again";
}

TEST_F(DialogTest, ConfirmAnswers) {
  struct Case {
    const char* name;
    std::function<void(DialogTest&)> user;
    int16_t result;
  };
  const Case cases[] = {
      {"OK", [](DialogTest& t) { t.click(320, 240); }, 0},
      {"RETURN", [](DialogTest& t) { t.key(pc98::key::kReturn, 0x0D); }, 0},
      {"right button", [](DialogTest& t) { t.click(10, 10, kRightButton); }, -1},
      {"ESC", [](DialogTest& t) { t.key(pc98::key::kEsc, 0x1B); }, -1},
      // A left click beside ＯＫ or on its edge (the area is strict) does nothing.
      {"beside, then OK",
       [](DialogTest& t) {
         t.click(200, 240);
         t.click(304, 240);
         t.click(320, 248);
         t.click(320, 240);
       },
       0},
      {"both buttons, then ESC",
       [](DialogTest& t) {
         t.click(320, 240, kLeftButton | kRightButton);
         t.key(pc98::key::kEsc, 0x1B);
       },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    park_pointer();
    draw_main_screen();
    bool box = false;
    look([&] {
      box = shows_text(24, 208, "このトラックを削除します", 15) && shows_text(38, 232, "ＯＫ", 15);
    });
    c.user(*this);
    EXPECT_EQ(confirm("このトラックを削除します"), c.result);
    EXPECT_TRUE(box);
    while (host().pending()) host().idle(m());  // a key's release
  }
}

TEST_F(DialogTest, ChooseFromListLightsTheRowUnderThePointer) {
  const char* const items[] = {" Ｌ-ＣＨ", " Ｒ-ＣＨ", " ３"};
  draw_main_screen();
  // Rows at y 296, 316, 336, text at column 24; row 1 is the selected one (red).
  // Each row's colour: the one of its text's pixels (the pointer over a row is 0 and 7).
  std::vector<uint8_t> colours;
  auto colour_of_rows = [&] {
    for (int row = 0; row < 3; ++row) {
      uint8_t best = 0;
      for (uint8_t c : std::initializer_list<uint8_t>{3, 10, 15})
        if (count(c, 192, 296 + 20 * row, 272, 311 + 20 * row) >
            count(best, 192, 296 + 20 * row, 272, 311 + 20 * row))
          best = c;
      colours.push_back(best);
    }
  };
  look(colour_of_rows);  // as drawn: row 1 selected
  move_to(200, 300);     // onto row 0
  look(colour_of_rows);
  move_to(200, 340);  // onto row 2: row 0 back to normal
  look(colour_of_rows);
  move_to(500, 100);  // out of the list: the last light stays
  look(colour_of_rows);
  click(192, 300);  // the panel's border: ignored
  click(250, 321);  // row 1
  EXPECT_EQ(choose_from_list(192, 296, items, 3, 1), 1);
  const std::vector<uint8_t> expected = {3, 10, 3, 15, 10, 3, 3, 10, 15, 3, 10, 15};
  EXPECT_EQ(colours, expected);

  // The answer comes with the button still down: the caller waits for the release.
  wait_release();
  click(250, 321, kRightButton);
  EXPECT_EQ(choose_from_list(192, 296, items, 3, 1), -1);
}

TEST_F(DialogTest, EditTextTypesUpperCaseAndEscRestores) {
  struct Case {
    std::string typed;
    int16_t result;
    std::string buffer;
  };
  const Case cases[] = {
      {"abc\r", 3, "ABC"},
      {"abcdefghi\r", 8, "ABCDEFGH"},  // nine letters keep eight
      {"\b\bx\r", 1, "X"},             // BACKSPACE at the start does nothing
      {"ab\bc\r", 2, "AC"},
      {"a\x01\x7f"
       "b\r",
       2, "AB"},               // control characters are ignored
      {"xyz\x1b", -1, "OLD"},  // ESC: the buffer as it was
      {"\r", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    char buffer[9] = "OLD";
    type(c.typed);
    EXPECT_EQ(edit_text(10, 100, buffer, 8), c.result);
    EXPECT_EQ(std::string(buffer), c.buffer);
    EXPECT_EQ(mouse_state.shown, 1) << "the pointer is back";
  }
}

TEST_F(DialogTest, EditTextShowsWhatIsTyped) {
  char buffer[9] = "OLD";
  bool empty_at_first = false, typed_shown = false;
  look([&] { empty_at_first = count(15, 80, 100, 80 + 63, 115) == 8 * 16; });  // the block cursor only
  type("ab");
  look([&] { typed_shown = shows_text(10, 100, "ab", 15); });
  type("\r");
  EXPECT_EQ(edit_text(10, 100, buffer, 8), 2);
  EXPECT_TRUE(empty_at_first) << "the old text is not shown";
  EXPECT_TRUE(typed_shown);
}

TEST_F(DialogTest, EnterNumberKeypad) {
  // The keypad for x 536, y 48: its left edge L = 532; keys 24 x 16 from L, rows from y + 16.
  const int16_t left = 532, y = 48;
  auto digit_key = [&](int d) {  // 1..9 on the three upper rows, 0 at the bottom left
    int column = d == 0 ? 0 : (d - 1) % 3, row = d == 0 ? 0 : (d - 1) / 3 + 1;
    click(int16_t(left + 24 * column + 12), int16_t(y + 72 - 16 * row));
  };
  auto clear_key = [&] { click(int16_t(left + 36), int16_t(y + 72)); };
  auto enter_key = [&] { click(int16_t(left + 60), int16_t(y + 72)); };
  auto right_arrow = [&] { click(int16_t(left + 54), int16_t(y + 89)); };
  auto left_arrow = [&] { click(int16_t(left + 18), int16_t(y + 89)); };
  std::vector<int> shown;
  auto display = [&] {
    look([&] {
      // The values the cases show, and those a fault would show instead.
      for (int v : {0, 1, 2, 5, 7, 29, 30, 31, 35, 72, 720, 3276, 32762, 32767, 27680, 2768}) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%05d", v);
        if (shows_text(left / 8 + 3, y, digits, 15, 1)) shown.push_back(v);  // under the frame's top
      }
    });
  };
  struct Case {  // NOLINT(clang-analyzer-optin.performance.Padding): a test's few cases
    const char* name;
    int16_t initial;
    std::function<void()> user;
    int16_t result;
    std::vector<int> shown;
  };
  const Case cases[] = {
      {"an arrow, then a digit replaces",
       30,
       [&] {
         right_arrow();
         display();
         type("5");
         display();
         enter_key();
       },
       5,
       {31, 5}},
      {"digits stop at 3276; clear; the arrows",
       0,
       [&] {
         type("32768");
         display();
         clear_key();
         display();
         left_arrow();
         display();
         right_arrow();
         display();
         type("\r");
       },
       1,
       {3276, 0, 0, 1}},
      {"the digit keys",
       500,
       [&] {
         digit_key(7);
         digit_key(2);
         digit_key(0);
         display();
         enter_key();
       },
       720,
       {720}},
      {"the largest value",
       0,
       [&] {
         type("32767");
         right_arrow();
         display();
         type("\r");
       },
       32767,
       {32767}},
      {"the right button", 77, [&] { click(600, 50, kRightButton); }, -1, {}},
      {"ESC", 77, [&] { key(pc98::key::kEsc, 0x1B); }, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown.clear();
    c.user();
    EXPECT_EQ(enter_number(c.initial, 536, 48), c.result);
    EXPECT_EQ(shown, c.shown);
    while (host().pending()) host().idle(m());  // a key's release
  }
}

}  // namespace
