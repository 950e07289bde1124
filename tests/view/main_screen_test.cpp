// The main screen's top panel: the track line, the information line's fields, and the text
// layer emptied over the graphics.
#include "view/main_screen.hpp"

#include <gtest/gtest.h>

#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"
#include "ui/menus.hpp"

namespace view_test {
namespace {

using MainScreenTest = ViewTest;

TEST_F(MainScreenTest, TheInformationLineShowsTheCurrentTrack) {
  struct Case {
    uint32_t length;
    const char* digits;
  };
  // The length in eight digits: over 99,999,999 only the millions' last two digits show.
  const Case cases[] = {
      {123456, "00123456"}, {0, "00000000"}, {123456789, "23456789"}, {4294967295u, "94967295"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.digits);
    make_current(std::string(100, '\0'), 2, 16, 0, "ABCDEFGH");
    current_entry().length = c.length;  // the drawing only reads it
    draw_main_screen();
    EXPECT_TRUE(shows_text(51, 24, c.digits, 15));
    EXPECT_TRUE(shows_text(23, 24, "ABCDEFGH", 15)) << "an 8-byte name, which has no terminator, whole";
    EXPECT_TRUE(shows_text(33, 24, "16", 15));
    EXPECT_TRUE(shows_text(39, 24, "2", 15));
    EXPECT_TRUE(shows_text(43, 24, "44100", 15));
  }
}

TEST_F(MainScreenTest, TheTrackLineCountsFromOne) {
  for (int i = 0; i < 4; ++i) add_track(std::string(100, '\0'));
  track_count = 5;
  current_track = 2;
  prepare_track(0);
  draw_main_screen();
  EXPECT_TRUE(shows_text(18, 0, "TRK:", 3));
  EXPECT_TRUE(shows_text(22, 0, "003", 15));
  EXPECT_TRUE(shows_text(25, 0, "/", 3));
  EXPECT_TRUE(shows_text(26, 0, "005", 15));
}

TEST_F(MainScreenTest, TheTextLayerIsEmptiedAndTheIconsDrawn) {
  m().text_screen().put(3, 10, 'X', 0xE1);
  draw_main_screen();
  EXPECT_EQ(m().text_screen().code_at(3, 10), ' ');
  // Each icon in colour 3 on its button's face (colour 2).
  for (int i = 0; i < kIconButtons; ++i) {
    int x = 152 + 40 * i;
    EXPECT_GT(count(3, x, 48, x + 15, 63), 10) << "icon " << i;
    EXPECT_EQ(pixel(x - 6, 56), 2) << "face of button " << i;
  }
}

}  // namespace
}  // namespace view_test
