// The mixer panel: where a click sets a level or toggles the mute, what reaches the device
// on each back end, what the panel shows, and that it shows the same levels next time.
#include "sound/commands/mixer_panel.hpp"

#include <gtest/gtest.h>

#include "machine/keyboard.hpp"
#include "support/sound_command_fixture.hpp"

namespace {

using namespace sound_test;

constexpr uint8_t kBarOn = 10, kBarOff = 1, kFace = 2;

class MixerPanelTest : public SoundCommandTest {
 protected:
  void SetUp() override {
    SoundCommandTest::SetUp();
    make_current(pattern_bytes(20000), 1, 8, 3);
    t_ms_ = now_ms() + 50;
  }
  // A left click at (x, y), the button up again 5 ms later (within one display frame).
  void click(int16_t x, int16_t y) {
    host_.at_ms(t_ms_, [x, y] {
      mouse_state.x = x;
      mouse_state.y = y;
      mouse_state.buttons = kLeftButton;
    });
    host_.at_ms(t_ms_ + 5, [] { mouse_state.buttons = 0; });
    t_ms_ += 40;
  }
  void right_click() {
    host_.at_ms(t_ms_, [] { mouse_state.buttons = kRightButton; });
    host_.at_ms(t_ms_ + 5, [] { mouse_state.buttons = 0; });
    t_ms_ += 40;
  }
  void esc() {
    host_.at_ms(t_ms_, [this] { m().keyboard().press(pc98::key::kEsc, 0x1B); });
    host_.at_ms(t_ms_ + 5, [this] { m().keyboard().release(pc98::key::kEsc); });
    t_ms_ += 40;
  }
  // Runs `check` at this point of the script, while the panel is up (the pointer, drawn
  // where the last click was, taken off the screen meanwhile).
  void then_check(const std::function<void()>& check) {
    host_.at_ms(t_ms_, [check] {
      hide_cursor();
      check();
      show_cursor();
    });
    t_ms_ += 10;
  }
  void open_panel() { mixer_panel_command(); }
  void TearDown() override {
    EXPECT_EQ(host_.pending(), 0u) << "the panel closed before the script's end";
    SoundCommandTest::TearDown();
  }
  // What the device was told since `from`: the board's mixer bytes, or the AV driver's AL.
  std::vector<uint8_t> device_calls(size_t from) const {
    const std::vector<uint8_t>& log = av()
                                          ? const_cast<MixerPanelTest*>(this)->m().av_driver()->volume_calls()
                                          : const_cast<MixerPanelTest*>(this)->m().board86()->mixer_writes();
    return std::vector<uint8_t>(log.begin() + long(from), log.end());
  }
  size_t calls_so_far() { return device_calls(0).size(); }
  // The byte for output o at level l: the board takes the attenuation, the AV driver's AL
  // the level (its adapter sends 15 - attenuation).
  uint8_t volume_call(int o, int level) const {
    return av() ? uint8_t(o << 4 | level) : uint8_t(o << 5 | (15 - level));
  }
  // The bar of row r as it is on the screen: the level its segments show (-1 if none is
  // lit or the segments are not a lit run followed by unlit ones).
  int bar_level(int r) {
    int level = -1;
    for (int i = 0; i < 16; ++i) {
      int x0 = 288 + 12 * i, y0 = 128 + 24 * r;
      bool on = count(kBarOn, x0, y0, x0 + 8, y0 + 15) == 9 * 16;
      bool off = count(kBarOff, x0, y0, x0 + 8, y0 + 15) == 9 * 16;
      if (!on && !off) return -2;
      if (on && level != i - 1) return -3;
      if (on) level = i;
    }
    return level;
  }
  uint64_t t_ms_ = 0;
};

TEST_P(MixerPanelTest, TheFirstAndLastSegmentsTheGapsAndWhatIsOffTheBars) {
  struct Case {
    int16_t x, y;
    int row, level;  // row -1: nothing changes
  } cases[] = {
      {288, 128, 0, 0},  {476, 143, 0, 15},  // the first and the last segment of row 0
      {296, 200, 3, 0},  {299, 200, 3, 0},   // the right edge of segment 0 and the gap after it
      {300, 200, 3, 1},  {468, 248, 5, 15},  // segment 1; the last of the PCM row
      {288, 248, 5, 0},  {277, 176, 2, 0},   // 11 pixels left of the first segment: still 0
      {276, 176, -1, 0}, {480, 176, -1, 0},  // 12 pixels left, and past the last segment
      {400, 144, -1, 0}, {400, 151, -1, 0},  // between two bars
      {300, 105, 0, 1},  {300, 104, -1, 0},  // up to 23 pixels above the first bar: row 0
      {330, 224, 4, 3},  {354, 167, 1, 5},
  };
  for (const Case& c : cases) {
    size_t before = calls_so_far();
    MixerSettings was = mixer_settings;
    click(c.x, c.y);
    right_click();
    open_panel();
    std::vector<uint8_t> expected;
    if (c.row >= 0) expected.push_back(volume_call(c.row, c.level));
    EXPECT_EQ(device_calls(before), expected) << "click at " << c.x << ", " << c.y;
    MixerSettings now = was;
    if (c.row >= 0) now.level[c.row] = uint8_t(c.level);
    for (int r = 0; r < 6; ++r) EXPECT_EQ(mixer_settings.level[r], now.level[r]) << "row " << r;
    EXPECT_EQ(mixer_settings.mute, 0);
  }
}

TEST_P(MixerPanelTest, TheMuteRowAtAnyXOfItsHeightAndTheLevelsWhileMuted) {
  size_t before = calls_so_far();
  size_t mutes_before = av() ? m().av_driver()->mute_calls().size() : 0;
  click(5, 272);  // far left of the panel, on the mute row: on
  then_check([this] {
    EXPECT_EQ(mixer_settings.mute, 1);
    EXPECT_TRUE(shows_text(36, 272, "ＯＮ", 10));
  });
  click(320, 248);  // PCM row to level 2 while muted
  click(320, 200);  // LINE indirect to level 2 while muted
  click(635, 295);  // the mute row's last line, right of the panel: off
  then_check([this] {
    EXPECT_EQ(mixer_settings.mute, 0);
    EXPECT_TRUE(shows_text(36, 272, "ＯＦＦ", 15));
  });
  click(320, 296);  // one row further down: nothing
  right_click();
  open_panel();
  EXPECT_EQ(mixer_settings.level[5], 2);
  EXPECT_EQ(mixer_settings.level[3], 2);
  std::vector<uint8_t> calls = device_calls(before);
  if (av()) {
    // The AV driver takes the mute switch itself, and every level at once.
    EXPECT_EQ(calls, (std::vector<uint8_t>{0x52, 0x32}));
    std::vector<uint8_t> mutes(m().av_driver()->mute_calls().begin() + long(mutes_before),
                               m().av_driver()->mute_calls().end());
    EXPECT_EQ(mutes, (std::vector<uint8_t>{1, 0}));
  } else {
    // The board: the mute silences outputs 0, 2, 4 and 5; while it is on, their levels are
    // only stored (output 3 is set at once); off again, the stored ones come back.
    EXPECT_EQ(calls,
              (std::vector<uint8_t>{0x0F, 0x4F, 0x8F, 0xAF,    // mute on
                                    0x6D,                      // output 3 at level 2
                                    0x00, 0x40, 0x80, 0xAD}))  // mute off: 0, 2, 4 and 5 at their levels
        << "the board's mixer writes";
  }
}

TEST_P(MixerPanelTest, TheHeldButtonFollowsAlongTheBar) {
  size_t before = calls_so_far();
  host_.at_ms(t_ms_, [] {
    mouse_state.x = 290;
    mouse_state.y = 130;
    mouse_state.buttons = kLeftButton;
  });
  // Each change waits for the retrace, and a held button repeats once a frame: 60 ms apart.
  for (int i = 1; i <= 4; ++i) host_.at_ms(t_ms_ + 60 * i, [i] { mouse_state.x = int16_t(290 + 12 * i); });
  host_.at_ms(t_ms_ + 300, [] { mouse_state.buttons = 0; });
  t_ms_ += 350;
  right_click();
  open_panel();
  EXPECT_EQ(mixer_settings.level[0], 4);
  std::vector<uint8_t> calls = device_calls(before);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), volume_call(0, 0));
  EXPECT_EQ(calls.back(), volume_call(0, 4));
  for (int level = 0; level <= 4; ++level)
    EXPECT_NE(std::find(calls.begin(), calls.end(), volume_call(0, level)), calls.end()) << "level " << level;
}

TEST_P(MixerPanelTest, ThePanelAsDrawnEscClosesItAndItShowsTheLevelsAgain) {
  then_check([this] {
    // The face, the labels, full bars and the switch.
    EXPECT_EQ(pixel(159, 200), 3) << "raised: light left edge";
    EXPECT_EQ(pixel(489, 200), 0) << "dark right edge";
    EXPECT_EQ(pixel(170, 130), kFace);
    const char* labels[7] = {"OPNA直接出力 :", "OPNA間接出力 :", "LINE直接出力 :", "LINE間接出力 :",
                             "CDDA直接出力 :", "PCM直接出力  :", "出力ミュート :"};
    for (int r = 0; r < 7; ++r) EXPECT_TRUE(shows_text(21, 128 + 24 * r, labels[r], 15)) << "row " << r;
    for (int r = 0; r < 6; ++r) EXPECT_EQ(bar_level(r), 15) << "row " << r;
    EXPECT_TRUE(shows_text(36, 272, "ＯＦＦ", 15));
  });
  click(300, 128);  // OPNA direct to 1
  click(456, 224);  // CD-DA to 14
  then_check([this] {
    EXPECT_EQ(bar_level(0), 1);
    EXPECT_EQ(bar_level(4), 14);
  });
  click(100, 280);  // mute on
  esc();
  open_panel();
  // Closed: the waveform view painted over the panel.
  EXPECT_EQ(count(kFace, 160, 120, 488, 296), 0) << "no trace of the panel's face";
  EXPECT_EQ(pixel(400, 200), 10) << "the zero line";

  then_check([this] {
    int expected[6] = {1, 15, 15, 15, 14, 15};
    for (int r = 0; r < 6; ++r) EXPECT_EQ(bar_level(r), expected[r]) << "row " << r << " shown again";
    EXPECT_TRUE(shows_text(36, 272, "ＯＮ", 10));
  });
  right_click();
  open_panel();
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, MixerPanelTest,
                         ::testing::Values(Backend::board86, Backend::av_driver), [](const auto& test_info) {
                           return test_info.param == Backend::board86 ? "Board86" : "AvDriver";
                         });

}  // namespace
