// Setting a loop mark hands the loop to the sound device; the pair stays ordered; the loop
// count's list and its keypad.
#include "edit/commands/mark_commands.hpp"

#include <gtest/gtest.h>

#include "machine/keyboard.hpp"
#include "sound/pcm86_driver.hpp"
#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"

namespace {

using namespace quivar_test::places;

class MarkCommandsTest : public view_test::ViewTest {
 public:
  void SetUp() override {
    ViewTest::SetUp();
    make_current(std::string(40000, '\0'), 2, 16, 3);  // frames of 4 bytes, 120 bytes a column
  }
  void click(int16_t x, int16_t y, uint8_t b = kLeftButton) { tap(x, y, b); }
  void click(Point p, uint8_t b = kLeftButton) { tap(int16_t(p.x), int16_t(p.y), b); }
  // Row r of the list of ループ回数.
  static Point loop_row(int r) { return list_row(kLoopListX, kLoopListY, r); }
};

TEST_F(MarkCommandsTest, ALoopMarkReachesTheSoundDevice) {
  marks.loop_count = 3;
  marks.play_end = 30000;
  click(wave(100));  // 12000
  set_loop_mark(MarkEnd::start, 0);
  EXPECT_EQ(marks.loop_start, 12000);
  EXPECT_EQ(pcm86::pcm86_state.repeat_count, 3);
  EXPECT_EQ(pcm86::pcm86_state.loop_start, 12000u);
  EXPECT_EQ(pcm86::pcm86_state.loop_length, uint32_t(39996 - 12000 + 4)) << "the end frame included";
  EXPECT_EQ(pcm86::pcm86_state.final_length, uint32_t(30000 - 12000));
  // A loop end before the start: the two are exchanged.
  click(wave(50));  // 6000
  set_loop_mark(MarkEnd::end, 0);
  EXPECT_EQ(marks.loop_start, 6000);
  EXPECT_EQ(marks.loop_end, 12000);
  EXPECT_EQ(pcm86::pcm86_state.loop_length, uint32_t(12000 - 6000 + 4));
}

TEST_F(MarkCommandsTest, APlayEndBeforeTheLoopStartGivesNoFinalPart) {
  marks.loop_count = -1;
  marks.play_end = 1000;
  click(wave(100));  // loop start 12000, after the play end
  set_loop_mark(MarkEnd::start, 0);
  EXPECT_EQ(pcm86::pcm86_state.repeat_count, 0xFFFF) << "endless";
  EXPECT_EQ(pcm86::pcm86_state.final_length, 0u) << "not 4 GB of sound past the track";
}

TEST_F(MarkCommandsTest, TheLoopCountFromTheListAndTheKeypad) {
  struct Case {
    int16_t before;
    std::function<void(MarkCommandsTest&)> user;
    int16_t after;
  };
  const Case cases[] = {
      {0, [](MarkCommandsTest& t) { t.click(loop_row(2)); }, 2},                // row 2
      {0, [](MarkCommandsTest& t) { t.click(loop_row(kEndlessRow)); }, -1},     // row 9: endless
      {5, [](MarkCommandsTest& t) { t.click(loop_row(2), kRightButton); }, 5},  // cancelled
      {0,
       [](MarkCommandsTest& t) {
         t.click(loop_row(kNumberRow));  // the keypad, then 20 and RETURN
         t.type("20\r");
       },
       20},
      {7,
       [](MarkCommandsTest& t) {
         t.click(loop_row(kNumberRow));
         t.click(600, 100, kRightButton);  // the keypad cancelled: the count kept
       },
       7},
  };
  for (const Case& c : cases) {
    marks.loop_count = c.before;
    c.user(*this);
    choose_loop_count();
    EXPECT_EQ(marks.loop_count, c.after);
    while (host().pending()) host().idle(m());
  }
}

TEST_F(MarkCommandsTest, ThePlayMarksToTheTracksEnds) {
  marks.play_start = 800;
  play_start_to_begin();
  EXPECT_EQ(marks.play_start, 0);
  play_end_to_last();
  EXPECT_EQ(marks.play_end, 39996);
  make_current("", 1, 8, 3);
  play_end_to_last();
  EXPECT_EQ(marks.play_end, -1) << "on an empty track the value is negative; playing plays nothing";
}

}  // namespace
