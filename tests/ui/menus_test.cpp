// The track selector's cells and page arrows, and the command row of a short menu.
#include "ui/menus.hpp"

#include <gtest/gtest.h>

#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"

namespace {

// Sets the selector's globals directly, draws, then reads text and frame colours back from the
// screen.
class MenusTest : public view_test::ViewTest {
 protected:
  // A document of `count` tracks (only the table: the selector draws nothing else).
  void tracks(uint16_t count, uint16_t current, uint16_t top) {
    track_count = count;
    current_track = current;
    track_list_top = top;
  }
  // Cells are 32 by 16 pixels, four to a row; the sample lies on the left frame line at half
  // height. Cell 5 is read at 36,24.
  uint8_t cell_frame(int i) { return pixel(4 + 32 * (i % 4), 16 * (i / 4) + 8); }
};

TEST_F(MenusTest, TheSecondPageOfTwentyTracks) {
  tracks(20, 17, 15);
  draw_track_selector();
  for (int i = 0; i < 15; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", 16 + i);
    // Top 15 makes cell 0 show track 016, as numbers start at 1. Only tracks 16 to 20 exist, so
    // cells 0 to 4 are bright and the rest dim. Current track 17 is in cell 17 - 15 = 2.
    EXPECT_TRUE(shows_text(1 + 4 * (i % 4), 16 * (i / 4), number, i < 5 ? 15 : 14)) << "cell " << i;
    EXPECT_EQ(cell_frame(i), i == 2 ? 10 : 2) << "cell " << i;
  }
  EXPECT_TRUE(shows_text(13, 48, "<", 10)) << "an earlier page exists";
  EXPECT_TRUE(shows_text(15, 48, ">", 14)) << "no later page";
  // The arrows share the sixteenth cell, with frames at x = 100 and 116.
  EXPECT_EQ(pixel(100, 56), 2);
  EXPECT_EQ(pixel(116, 56), 2);
}

TEST_F(MenusTest, TheArrowsFrameThePageThatHoldsTheCurrentTrack) {
  tracks(40, 3, 15);
  draw_track_selector();
  EXPECT_EQ(pixel(100, 56), 10) << "the current track lies on an earlier page";
  EXPECT_EQ(pixel(116, 56), 2);
  EXPECT_TRUE(shows_text(15, 48, ">", 10));
  // The page holds tracks 15 to 29, so 35 lies after it.
  tracks(40, 35, 15);
  draw_track_selector();
  EXPECT_EQ(pixel(100, 56), 2);
  EXPECT_EQ(pixel(116, 56), 10) << "on a later page";
  tracks(15, 0, 0);
  draw_track_selector();
  EXPECT_TRUE(shows_text(13, 48, "<", 14));
  EXPECT_TRUE(shows_text(15, 48, ">", 14)) << "15 tracks fill one page";
}

TEST_F(MenusTest, AMenuOfThreeItemsLeavesTheRestOfTheRowPlain) {
  current_menu = 4;
  draw_menu_bar();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(shows_text(11 * i + 2, 352, kMenuTable[4].labels[i], 15)) << i;
  // x = 280 is column 35, where a fourth label would start: 11 * 3 + 2. The area is 360 by 36
  // pixels.
  EXPECT_EQ(count(1, 280, 345, 639, 380), 360 * 36);
  EXPECT_TRUE(shows_text(11 * 4 + 2, 384, kMenuTable[0].labels[4], 10))
      << "its name pressed, one pixel lower";
  EXPECT_TRUE(shows_text(11 * 3 + 2, 383, kMenuTable[0].labels[3], 3));
}

}  // namespace
