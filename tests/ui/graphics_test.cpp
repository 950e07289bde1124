// The drawing primitives: clipping, spans, frames, fills, cells, XOR spans, icons, the
// charger and its BIOS copies, the palette, the retrace.
#include "ui/graphics.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include "machine/ems.hpp"
#include "machine/io.hpp"
#include "ui/icons.hpp"
#include "ui_fixture.hpp"

namespace {

using ui_test::UiTest;
using Pixels = std::set<std::pair<int, int>>;

// The drawing tests share one pattern: paint the screen one colour, draw in another, then read
// back pixels or whole planes. A case that skips the repaint would count what the case before it
// left behind.
class GraphicsTest : public UiTest {
 protected:
  // Scans the full 640 by 400 screen, so comparing the result with an expected set catches stray
  // pixels as well as missing ones.
  Pixels pixels_of(uint8_t colour) {
    Pixels p;
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 640; ++x)
        if (pixel(x, y) == colour) p.insert({x, y});
    return p;
  }
};

// A plain Bresenham line, written independently of the primitive, for lines on the screen.
Pixels reference_line(int x0, int y0, int x1, int y1) {
  Pixels p;
  // dy is kept negative so that one error term serves both axes and all eight directions.
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  for (;;) {
    p.insert({x0, y0});
    if (x0 == x1 && y0 == y1) break;
    // The doubled error is taken once, before either step. Testing the changed err in the second
    // condition would give other pixels. From 0,0 to 4,2: err starts at 2, e2 is 4, both
    // conditions hold, and the line moves diagonally to 1,1.
    int e2 = 2 * err;
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
  return p;
}

// Both ends are included, so x0 = x1 gives one pixel; x0 > x1 gives an empty set.
Pixels row_pixels(int y, int x0, int x1) {
  Pixels p;
  for (int x = x0; x <= x1; ++x) p.insert({x, y});
  return p;
}

Pixels column_pixels(int x, int y0, int y1) {
  Pixels p;
  for (int y = y0; y <= y1; ++y) p.insert({x, y});
  return p;
}

struct ClipCase {
  const char* name;
  int16_t x0, y0, x1, y1;
  Pixels expected;
};

// Comparing whole pixel sets means a line that is entirely off the screen must leave no trace. The
// corner diagonal has slope 1, so it enters exactly at 0,0 and the reference line can start there
// without rounding.
TEST_F(GraphicsTest, LinesAreClippedToTheScreen) {
  const ClipCase cases[] = {
      {"across the whole row", -100, 50, 700, 50, row_pixels(50, 0, 639)},
      {"down the whole column", 10, -5, 10, 500, column_pixels(10, 0, 399)},
      {"a point", 17, 33, 17, 33, {{17, 33}}},
      {"left of the screen", -10, 0, -1, 399, {}},
      {"right of the screen", 640, 5, 900, 300, {}},
      {"above the screen", 0, -1, 639, -50, {}},
      {"below the screen", 100, 400, 300, 420, {}},
      {"corner diagonal", -50, -50, 50, 50, reference_line(0, 0, 50, 50)},
      {"from the right edge inward", 1000, 200, 600, 200, row_pixels(200, 600, 639)},
  };
  for (const ClipCase& c : cases) {
    paint(0);
    draw_line(c.x0, c.y0, c.x1, c.y1, 9);
    EXPECT_EQ(pixels_of(9), c.expected) << c.name;
  }
}

TEST_F(GraphicsTest, LinesOnTheScreenMatchAPlainBresenham) {
  // Endpoints chosen so that no error term is ever 0 at a step: both algorithms then agree.
  const int lines[][4] = {{0, 0, 639, 399},     {3, 7, 200, 10},    {320, 5, 330, 390}, {600, 390, 12, 20},
                          {100, 100, 101, 300}, {5, 200, 600, 201}, {639, 0, 0, 399}};
  for (const auto& l : lines) {
    paint(0);
    draw_line(int16_t(l[0]), int16_t(l[1]), int16_t(l[2]), int16_t(l[3]), 4);
    Pixels got = pixels_of(4);
    Pixels want = reference_line(l[0], l[1], l[2], l[3]);
    // There is one pixel for each step of the longer axis, plus the start: the line from 0,0 to
    // 639,399 has 640.
    EXPECT_EQ(got.size(), want.size()) << l[0] << "," << l[1] << " - " << l[2] << "," << l[3];
    EXPECT_TRUE(got.count({l[0], l[1]}) && got.count({l[2], l[3]})) << "both endpoints are drawn";
    // Each column (or row, for steep lines) holds exactly one pixel of the line.
    bool steep = std::abs(l[3] - l[1]) > std::abs(l[2] - l[0]);
    std::set<int> major;
    for (auto [x, y] : got) major.insert(steep ? y : x);
    // The set drops repeated coordinates, so equal sizes mean that no two pixels share a column,
    // or a row on a steep line.
    EXPECT_EQ(major.size(), got.size());
  }
}

// The expected sets are written out by hand because ties can be broken either way. The
// swapped-ends case must give the same pixels as the forward line, so the result may not depend on
// which end comes first.
TEST_F(GraphicsTest, LinesTakeTheirExactPixels) {
  // Error terms of 0 step the minor axis; a clipped end's quotient truncates toward zero.
  const ClipCase cases[] = {
      {"shallow, ties", 0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"shallow, ends swapped", 4, 2, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"steep, ties", 0, 0, 2, 4, {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}}},
      {"steep, up to the right", 0, 4, 2, 0, {{2, 0}, {1, 1}, {1, 2}, {0, 3}, {0, 4}}},
      {"clipped at the left", -3, 0, 7, 4, {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {5, 3}, {6, 4}, {7, 4}}},
      {"clipped at the top",
       10,
       -2,
       0,
       5,
       {{0, 5}, {1, 4}, {2, 4}, {3, 3}, {4, 2}, {5, 2}, {6, 1}, {7, 1}, {8, 0}}},
  };
  for (const ClipCase& c : cases) {
    paint(0);
    draw_line(c.x0, c.y0, c.x1, c.y1, 11);
    EXPECT_EQ(pixels_of(11), c.expected) << c.name;
  }
}

TEST_F(GraphicsTest, FramesAndFillsDoNotDependOnTheCornerOrder) {
  const int16_t corners[4][4] = {{30, 40, 90, 77}, {90, 77, 30, 40}, {30, 77, 90, 40}, {90, 40, 30, 77}};
  std::vector<uint8_t> first_frame, first_fill;
  for (const auto& c : corners) {
    paint(0);
    draw_frame(c[0], c[1], c[2], c[3], 5);
    std::vector<uint8_t> frame = planes();
    // The frame must go before the fill is drawn, or its pixels could hide a gap at the fill's
    // border.
    paint(0);
    fill_rect(c[0], c[1], c[2], c[3], 6);
    std::vector<uint8_t> fill = planes();
    // The empty vector marks the first corner order. Its result is checked against absolute
    // numbers and then becomes the reference for the other three.
    if (first_frame.empty()) {
      first_frame = frame;
      first_fill = fill;
      // Both corners belong to the rectangle: x 30 to 90 is 61 columns and y 40 to 77 is 38 rows.
      EXPECT_EQ(count_pixels(6), 61 * 38);
      EXPECT_EQ(pixel(30, 40), 6);
      EXPECT_EQ(pixel(90, 77), 6);
      EXPECT_EQ(pixel(29, 40), 0);
      EXPECT_EQ(pixel(91, 77), 0);
    }
    EXPECT_EQ(frame, first_frame);
    EXPECT_EQ(fill, first_fill);
  }
  paint(0);
  draw_frame(30, 40, 90, 77, 5);
  // The top and bottom rows have 61 pixels each; the sides add 38 - 2 = 36 each, since the corners
  // are already counted.
  EXPECT_EQ(count_pixels(5), 2 * 61 + 2 * 36) << "outline only";
  EXPECT_EQ(pixel(60, 50), 0);
}

TEST_F(GraphicsTest, AFrameOfOneRowIsOneSpan) {
  paint(1);
  draw_frame(10, 20, 50, 20, 3);
  EXPECT_EQ(count_pixels(3), 41);
  // The count inside the box equals the count for the whole screen, so nothing was drawn
  // elsewhere.
  EXPECT_EQ(count_pixels(3, 10, 20, 50, 20), 41);
}

TEST_F(GraphicsTest, SpansTouchOnlyTheirPixels) {
  struct Span {
    int16_t x0, x1;
  };
  // Inside one 16-pixel group, across two, and from group edge to group edge.
  const Span spans[] = {{3, 9}, {16, 16}, {15, 16}, {0, 15}, {17, 47}, {630, 639}};
  for (const Span& s : spans) {
    // Colours 12 (1100b) and 3 (0011b) differ in all four planes, so the span has to set two
    // planes and clear the other two. A plane that is missed shows up as a wrong colour.
    paint(12);
    fill_rect(s.x0, 10, s.x1, 10, 3);
    EXPECT_EQ(count_pixels(3), s.x1 - s.x0 + 1) << s.x0 << ".." << s.x1;
    EXPECT_EQ(count_pixels(3, s.x0, 10, s.x1, 10), s.x1 - s.x0 + 1);
    EXPECT_EQ(count_pixels(12), 640 * 400 - (s.x1 - s.x0 + 1)) << "the rest untouched";
  }
}

TEST_F(GraphicsTest, FillCellsSetsWholeCellsOverAnything) {
  paint(9);
  // The column and width are in cells of 8 pixels, while y and height are in pixel rows: column 3,
  // two cells wide, is x 24 to 39, and five rows from 16 end at 20.
  fill_cells(3, 16, 2, 5, 6);
  EXPECT_EQ(count_pixels(6), 16 * 5);
  EXPECT_EQ(count_pixels(6, 24, 16, 39, 20), 16 * 5);
  EXPECT_EQ(pixel(23, 16), 9);
  EXPECT_EQ(pixel(40, 16), 9);
  EXPECT_EQ(pixel(24, 21), 9);
}

TEST_F(GraphicsTest, XorSpanInvertsTheChosenPlanesAndTwiceRestores) {
  paint(0);
  fill_rect(0, 100, 639, 100, 5);
  std::vector<uint8_t> before = planes();
  xor_span(20, -20, 100, 0x0A);
  // Colour 5 XOR 0Ah is 15. The off-screen part is cut away, not moved, leaving x 0 to 20, which
  // is 21 pixels.
  EXPECT_EQ(count_pixels(5 ^ 0x0A, 0, 100, 639, 100), 21) << "x from -20 to 20 inverts 0..20 only";
  EXPECT_EQ(pixel(21, 100), 5);
  std::vector<uint8_t> once = planes();
  // The row is rebuilt so that the swapped call starts from the same planes as the first one; XOR
  // on top of the earlier span would undo it.
  paint(0);
  fill_rect(0, 100, 639, 100, 5);
  xor_span(-20, 20, 100, 0x0A);
  EXPECT_EQ(planes(), once) << "x0 > x1 is the same span";
  xor_span(-20, 20, 100, 0x0A);
  EXPECT_EQ(planes(), before) << "a second call restores";
  xor_span(700, 900, 100, 0x0F);
  xor_span(-30, -1, 100, 0x0F);
  EXPECT_EQ(planes(), before) << "off-screen spans draw nothing";
}

TEST_F(GraphicsTest, XorSpansTouchOnlyTheirPixels) {
  struct Span {
    int16_t x0, x1;
  };
  // Inside one 16-pixel group, one group whole, across a group edge, across several, to the edge.
  const Span spans[] = {{3, 9}, {21, 21}, {16, 31}, {15, 16}, {17, 47}, {630, 639}};
  for (const Span& s : spans) {
    // 12 XOR 5 is 9: plane 2 goes from set to clear and plane 0 from clear to set, so both
    // directions of the inversion are seen.
    paint(12);
    xor_span(s.x0, s.x1, 7, 0x05);
    EXPECT_EQ(count_pixels(12 ^ 0x05), s.x1 - s.x0 + 1) << s.x0 << ".." << s.x1;
    EXPECT_EQ(count_pixels(12 ^ 0x05, s.x0, 7, s.x1, 7), s.x1 - s.x0 + 1) << s.x0 << ".." << s.x1;
  }
}

TEST_F(GraphicsTest, XorSpanOffTheScreenRowsTouchesNoMemory) {
  // Past the visible rows the plane segments run on into the other planes and, beyond the
  // third plane, into the EMS page frame where the samples are mapped.
  pc98::EmsAllocation a = pc98::int67_allocate(4);
  ASSERT_EQ(a.status, 0);
  // The four pages fill the 64 KB from C000h on, so that each byte of the window has memory behind
  // it to compare.
  for (uint8_t p = 0; p < 4; ++p) ASSERT_EQ(pc98::int67_map(a.handle, p, p), 0);
  uint8_t* frame = pc98::far_pointer(0xC000, 0, 0x10000);
  ASSERT_NE(frame, nullptr);
  for (uint32_t i = 0; i < 0x10000; ++i) frame[i] = uint8_t(i * 5 + 1);
  std::vector<uint8_t> samples(frame, frame + 0x10000);
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 0x8000; ++i) display().plane(k)[i] = uint8_t(0x3C ^ (i * 11) ^ k);
  std::vector<uint8_t> before = planes();
  // A row takes 80 bytes, so the 400 visible rows end at byte 32000 of a 32768-byte plane. Row 400
  // falls in the unseen tail, row 409 (bytes 32720 to 32799) straddles the plane's end, and row
  // 410 starts beyond it. The 16-bit extremes catch an offset that overflows.
  for (int16_t y : {int16_t(-1), int16_t(-200), int16_t(400), int16_t(409), int16_t(410), int16_t(800),
                    int16_t(32767), int16_t(-32768)}) {
    xor_span(0, 639, y, 0x0F);
    EXPECT_EQ(planes(), before) << "row " << y;
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), frame)) << "row " << y;
  }
  // The counterpart to the rejected rows: row 399 is the last valid one and must still be
  // inverted. Its pixels are saved first because the XOR changes them in place.
  std::vector<uint8_t> last_row;
  last_row.reserve(640);
  for (int x = 0; x < 640; ++x) last_row.push_back(pixel(x, 399));
  xor_span(0, 639, 399, 0x0F);
  for (int x = 0; x < 640; ++x)
    ASSERT_EQ(pixel(x, 399), last_row[size_t(x)] ^ 0x0F) << "the last row, x " << x;
}

TEST_F(GraphicsTest, XorSpanLeavesTheChargerAlone) {
  // The charger is switched on by hand first, so a span that turned it off, or set it up for
  // itself, would fail the mode check.
  m().out8(kChargerModePort, kChargerReadModifyWrite);
  xor_span(0, 15, 0, 0x01);
  EXPECT_EQ(display().charger_mode(), kChargerReadModifyWrite);
  EXPECT_EQ(display().plane(0)[0], 0xFF);
  EXPECT_EQ(display().plane(1)[0], 0x00);
}

TEST_F(GraphicsTest, IconsAreDrawnTransparentlyInTheirColour) {
  for (int id = 0; id < kIconCount; ++id) {
    paint(1);
    draw_icon(10, 48, IconId(id), 3);
    int set_bits = 0;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        // Bit 15 is the leftmost pixel of an icon row. Cell column 10 puts the icon's left edge at
        // x = 80.
        bool on = kIconRows[id][r] & (0x8000 >> c);
        set_bits += on;
        ASSERT_EQ(pixel(80 + c, 48 + r), on ? 3 : 1) << "icon " << id << " row " << r << " col " << c;
      }
    }
    // This count covers the whole screen, so it also rules out pixels outside the 16 by 16 block.
    EXPECT_EQ(count_pixels(3), set_bits);
  }
}

TEST_F(GraphicsTest, ChargerCopiesInLowMemory) {
  uint8_t* low = pc98::low_memory();
  fill_rect(0, 0, 10, 10, 5);
  EXPECT_EQ(low[kChargerModeShadow], kChargerOff);
  // Colour 5 is 0101b: planes 0 and 2 get a tile of all ones, planes 1 and 3 a tile of zeros.
  const uint8_t tiles_of_5[4] = {0xFF, 0x00, 0xFF, 0x00};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(low[kChargerTileShadow + k], tiles_of_5[k]);
  EXPECT_EQ(display().charger_mode(), kChargerOff) << "the charger is off after drawing";
  fill_cells(0, 0, 1, 1, 10);
  EXPECT_EQ(low[kChargerTileShadow + 1], 0xFF);
  // Colour 15 would need FFh in all four tiles. Tiles 0 and 2 staying at 00h, as the fill in
  // colour 10 left them, shows that the icon did not store its own.
  draw_icon(0, 0, IconId::play, 15);
  EXPECT_EQ(low[kChargerTileShadow + 0], 0x00) << "icons leave the copies alone";
  EXPECT_EQ(low[kChargerTileShadow + 1], 0xFF);
  EXPECT_EQ(low[kChargerTileShadow + 2], 0x00);
}

TEST_F(GraphicsTest, ClearScreenZeroesAllOfEveryPlane) {
  // The pattern covers all 32768 bytes of each plane, including the 768 after the last visible
  // row, which no pixel check could see.
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 0x8000; ++i) display().plane(k)[i] = uint8_t(i * 7 + k);
  clear_screen();
  for (uint8_t b : planes()) ASSERT_EQ(b, 0);
  EXPECT_EQ(display().charger_mode(), kChargerOff);
  EXPECT_EQ(pc98::low_memory()[kChargerModeShadow], kChargerOff);
}

TEST_F(GraphicsTest, StartGraphicsSetsTheMode) {
  // Port A4h selects the page shown. Starting from page 1 proves that start_graphics resets it.
  m().out8(0xA4, 1);
  start_graphics();
  EXPECT_TRUE(display().graphics_shown());
  EXPECT_TRUE(display().sixteen_colours());
  EXPECT_EQ(display().display_mode(), 0xC0);
  EXPECT_EQ(display().page_shown(), 0);
  EXPECT_EQ(display().page_drawn(), 0);
}

TEST_F(GraphicsTest, PaletteEntriesAndTheFade) {
  start_graphics();
  set_palette_entry(3, 0x067F);
  EXPECT_EQ(display().palette(3), (pc98::PaletteEntry{6, 7, 15}));
  set_palette_entry(4, 0xFABC);
  EXPECT_EQ(display().palette(4), (pc98::PaletteEntry{10, 11, 12})) << "four bits a component";

  // All entries go to black first, so the colours checked below can only come from the fade.
  for (int i = 0; i < 16; ++i) set_palette_entry(i, 0);
  uint64_t start_frame = display().frame_number(m().clock().now_ns());
  fade_in_palette();
  uint64_t frames = display().frame_number(m().clock().now_ns()) - start_frame;
  EXPECT_GE(frames, 47u);
  EXPECT_LE(frames, 48u) << "16 steps of three frames";
  for (int i = 0; i < 16; ++i) {
    // The top component is not masked here, so the comparison relies on the entries of
    // DefaultPalette being below 1000h.
    uint16_t v = DefaultPalette[i];
    EXPECT_EQ(display().palette(i),
              (pc98::PaletteEntry{uint8_t(v >> 8), uint8_t((v >> 4) & 15), uint8_t(v & 15)}))
        << "entry " << i;
  }
}

TEST_F(GraphicsTest, WaitVsyncReturnsAtTheStartOfARetraceWithTheFlagAsItWas) {
  for (bool enabled : {true, false}) {
    if (enabled)
      m().sti();
    else
      m().cli();
    // Moves the clock on by 5 ms, so the second pass does not begin at the edge where the first
    // one ended.
    m().clock().advance_by(5'000'000);
    uint64_t before = display().frame_number(m().clock().now_ns());
    wait_vsync();
    uint64_t now = m().clock().now_ns();
    EXPECT_TRUE(display().in_retrace(now));
    // Frames start at multiples of the period, so the remainder is the time since the last edge.
    EXPECT_LT(now % pc98::Display::kFramePeriodNs, 100'000u) << "right after the edge";
    EXPECT_EQ(display().frame_number(now), before + 1);
    EXPECT_EQ(m().interrupt_flag(), enabled);
  }
}

TEST_F(GraphicsTest, WaitVsyncInsideARetraceWaitsForTheNextOne) {
  // The first call returns inside a retrace. The second must let that one end and wait for the
  // next edge; returning at once would leave the frame number unchanged.
  wait_vsync();
  uint64_t frame = display().frame_number(m().clock().now_ns());
  wait_vsync();
  EXPECT_EQ(display().frame_number(m().clock().now_ns()), frame + 1);
}

}  // namespace
