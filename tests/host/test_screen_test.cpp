// The test program draws its screen on the headless host and writes a PNG; chosen pixels of
// the PNG show the real fonts' glyphs, the icons, the buttons and the pointer.
#include "ui/test_screen.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/common/png_file.hpp"
#include "machine/kanji_font.hpp"
#include "support/build_tree.hpp"
#include "ui/graphics.hpp"
#include "ui/icons.hpp"

namespace {

namespace fs = std::filesystem;
using Rgba = std::array<uint8_t, 4>;

// A palette word holds green in bits 8 to 11, red in bits 4 to 7 and blue in bits 0 to 3.
// Multiplying by 17 spreads 0 to 15 over 0 to 255 exactly, so 8 gives 136 and 15 gives 255.
Rgba colour(int index) {
  uint16_t v = DefaultPalette[index];
  return {uint8_t(((v >> 4) & 15) * 17), uint8_t(((v >> 8) & 15) * 17), uint8_t((v & 15) * 17), 255};
}

// Each lit pixel also lights its left neighbour, unless the pixel beyond that neighbour is lit
// too, so one-pixel gaps stay open. 0500h becomes 0D00h: bit 11 is added, but bit 9, between the
// two lit bits, stays clear.
uint16_t bold(uint16_t r) { return uint16_t(r | (uint16_t(r << 1) & ~(r >> 1))); }

class TestScreenTest : public ::testing::Test {
 protected:
  // The program runs once for the whole suite, and the tests only look at what it left behind. If
  // a step here fails, read_ok_ stays false and the pixel tests stop before they touch png_.
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/quivar-screen-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::path exe = quivar_test::build_tree() / "quivar_test_screen";
    ASSERT_TRUE(fs::exists(exe)) << exe;
    // The unnamed stream is destroyed at the end of this statement, so the script is complete on
    // disk before the child starts.
    std::ofstream(dir_ / "script") << "wait 50\nshot " << (dir_ / "screen.png").string() << "\n";
    pid_t pid = ::fork();
    // The child sets the variables after the fork, so the test process keeps its own environment.
    // execl returns only when it fails; _exit then ends the child without running the test
    // program's exit handlers.
    if (pid == 0) {
      ::setenv("PC98_HOST", "headless", 1);
      ::setenv("PC98_SCRIPT", (dir_ / "script").c_str(), 1);
      ::execl(exe.c_str(), exe.c_str(), nullptr);
      ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child ended by a signal has no exit code; -1 cannot be confused with a real one.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::string error;
    read_ok_ = pc98::read_png((dir_ / "screen.png").string(), &png_, &width_, &height_, &error);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Four bytes a pixel, rows of 640: (8, 1) starts at byte 2592. The point must lie inside the
  // picture, which must have been read.
  Rgba at(int x, int y) {
    size_t i = (size_t(y) * 640 + size_t(x)) * 4;
    return {png_[i], png_[i + 1], png_[i + 2], png_[i + 3]};
  }
  // A glyph's rows drawn at (x, y) in `fg` over `bg`, `width` pixels wide.
  void expect_glyph(int x, int y, const uint16_t* rows, int width, Rgba fg, Rgba bg, const char* what) {
    int lit = 0;
    for (int r = 0; r < 16; ++r) {
      uint16_t row = bold(rows[r]);
      for (int c = 0; c < width; ++c) {
        bool on = row & (0x8000 >> c);
        lit += on;
        ASSERT_EQ(at(x + c, y + r), on ? fg : bg) << what << " row " << r << " pixel " << c;
      }
    }
    // A blank glyph would match an empty background pixel for pixel, so a minimum of lit pixels is
    // asked for as well.
    EXPECT_GT(lit, 20) << what << " is a real glyph";
  }

  static fs::path dir_;
  static int exit_status_;
  static bool read_ok_;
  static std::vector<uint8_t> png_;
  static int width_, height_;
};

fs::path TestScreenTest::dir_;
int TestScreenTest::exit_status_ = -1;
bool TestScreenTest::read_ok_ = false;
std::vector<uint8_t> TestScreenTest::png_;
int TestScreenTest::width_ = 0, TestScreenTest::height_ = 0;

TEST_F(TestScreenTest, TheProgramWritesTheScreenAndEndsWithTheScript) {
  EXPECT_EQ(exit_status_, 3) << "the script is used up while the program waits";
  ASSERT_TRUE(read_ok_);
  EXPECT_EQ(width_, 640);
  EXPECT_EQ(height_, 400);
}

TEST_F(TestScreenTest, TextShowsTheRealFontsGlyphs) {
  ASSERT_TRUE(read_ok_);
  const pc98::KanjiFont& f = pc98::KanjiFont::standard();
  uint16_t q[16];
  // Half-width rows are bytes; moved to the high byte, their leftmost pixel is bit 15, where
  // expect_glyph starts.
  for (int r = 0; r < 16; ++r) q[r] = uint16_t(f.half_width('Q')[r] << 8);
  expect_glyph(8 * test_screen::kTitleColumn, test_screen::kTitleY, q, 8, colour(15), colour(1),
               "Q of the title");
  // 画 (3268h) follows "QUIVAR " in the title; 読 (4649h) begins the panel's message.
  expect_glyph(8 * (test_screen::kTitleColumn + 7), test_screen::kTitleY, f.full_width(0x3268), 16,
               colour(15), colour(1), "画 of the title");
  expect_glyph(8 * (test_screen::kPanelX0 / 8 + 2), test_screen::kPanelY0 + 16, f.full_width(0x4649), 16,
               colour(15), colour(2), "読 of the panel");
}

TEST_F(TestScreenTest, EveryIconOnItsButton) {
  ASSERT_TRUE(read_ok_);
  for (int i = 0; i < kIconCount; ++i) {
    // Icon positions count text columns of 8 pixels, hence the factor.
    int x = 8 * (test_screen::kIconFirstColumn + test_screen::kIconColumnStep * i);
    for (int r = 0; r < 16; ++r)
      for (int c = 0; c < 16; ++c)
        ASSERT_EQ(at(x + c, test_screen::kIconY + r),
                  (kIconRows[i][r] & (0x8000 >> c)) ? colour(3) : colour(2))
            << "icon " << i << " row " << r << " pixel " << c;
  }
}

TEST_F(TestScreenTest, RaisedAndPressedButtonsOfTheMenuRow) {
  ASSERT_TRUE(read_ok_);
  EXPECT_EQ(at(50, 382), colour(3)) << "raised: light top";
  EXPECT_EQ(at(50, 399), colour(0)) << "raised: dark bottom";
  EXPECT_EQ(at(test_screen::kPressedButtonX0 + 40, 382), colour(0)) << "pressed: dark top";
  EXPECT_EQ(at(test_screen::kPressedButtonX0 - 1, 390), colour(0)) << "pressed: dark left";
  EXPECT_EQ(at(test_screen::kPressedButtonX0 + 81, 390), colour(3)) << "pressed: light right";
}

TEST_F(TestScreenTest, ThePointerIsAtTheCentre) {
  ASSERT_TRUE(read_ok_);
  EXPECT_EQ(at(320, 200), colour(7)) << "the white tip at the hot spot";
  EXPECT_EQ(at(319, 199), colour(0)) << "the black outline";
  EXPECT_EQ(at(323, 204), colour(7));
}

}  // namespace
