// The planes and the graphic charger: direct writes, tile write, read-modify-write,
// disabled planes, the tile sequence, word writes.
#include <gtest/gtest.h>

#include "machine/display.hpp"
#include "machine/io.hpp"
#include "machine/machine.hpp"
#include "support/machine_fixture.hpp"

namespace {

class DisplayChargerTest : public quivar_test::MachineTest {
 protected:
  pc98::Display& d() { return m_.display(); }
  // All four go to one port; the order of the writes alone decides which plane a tile belongs to,
  // starting with plane 0.
  void tiles(uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3) {
    for (uint8_t t : {t0, t1, t2, t3}) m_.out8(0x7E, t);
  }
};

TEST_F(DisplayChargerTest, PlanesAreMemoryAtTheirSegments) {
  for (int k = 0; k < 4; ++k) {
    uint8_t* p = pc98::far_pointer(pc98::Display::kPlaneSegments[k], 0x1234);
    ASSERT_NE(p, nullptr);
    *p = uint8_t(0x11 * (k + 1));
    EXPECT_EQ(d().plane(k)[0x1234], 0x11 * (k + 1));
  }
  // A800h * 16 + 8000h = B0000h, where the second plane starts, so the first three planes can be
  // reached as one run of memory.
  EXPECT_EQ(pc98::far_pointer(0xA800, 0x8000), d().plane(1)) << "A800:8000 is the red plane";
  EXPECT_EQ(pc98::far_pointer(0xE000, 0x7FFF), d().plane(3) + 0x7FFF);
  EXPECT_EQ(pc98::far_pointer(0xE000, 0x8000), nullptr) << "nothing behind the fourth plane's segment";
}

TEST_F(DisplayChargerTest, WithoutTheChargerAWriteReachesOnePlane) {
  pc98::vram_write8(0xB800, 10, 0x5A);
  EXPECT_EQ(d().plane(2)[10], 0x5A);
  EXPECT_EQ(d().plane(0)[10], 0x00);
  pc98::vram_write16(0xA800, 20, 0x1234);
  EXPECT_EQ(d().plane(0)[20], 0x34) << "low byte at the lower address";
  EXPECT_EQ(d().plane(0)[21], 0x12);
}

// One write through the charger; tiles, before and after hold one byte for each plane, all at the
// same offset.
struct ChargerCase {
  const char* name;
  uint8_t mode;
  uint8_t tiles[4];
  uint8_t before[4];
  uint8_t data;
  uint8_t after[4];
};

TEST_F(DisplayChargerTest, ChargerModes) {
  // In the mode byte, 80h turns the charger on, 40h adds read-modify-write, and each of bits 0-3
  // disables the plane of that number: 05h stops planes 0 and 2. Read-modify-write takes the tile
  // where the data has ones and the old byte elsewhere: with data 3Ch, old 0Fh and tile FFh, (0Fh
  // & C3h) | 3Ch = 3Fh.
  const ChargerCase cases[] = {
      {"tile write ignores the data",
       0x80,
       {0xFF, 0x00, 0xF0, 0x0F},
       {0x12, 0x34, 0x56, 0x78},
       0x00,
       {0xFF, 0x00, 0xF0, 0x0F}},
      {"read-modify-write sets the data's pixels",
       0xC0,
       {0xFF, 0x00, 0xFF, 0x00},
       {0x0F, 0x0F, 0x0F, 0x0F},
       0x3C,
       {0x3F, 0x03, 0x3F, 0x03}},
      {"read-modify-write with zero data changes nothing",
       0xC0,
       {0xFF, 0xFF, 0xFF, 0xFF},
       {0x81, 0x42, 0x24, 0x18},
       0x00,
       {0x81, 0x42, 0x24, 0x18}},
      {"disabled planes stay (tile write)",
       0x80 | 0x05,
       {0xFF, 0xFF, 0xFF, 0xFF},
       {0x00, 0x00, 0x00, 0x00},
       0x00,
       {0x00, 0xFF, 0x00, 0xFF}},
      {"disabled planes stay (read-modify-write)",
       0xC0 | 0x08,
       {0xAA, 0xAA, 0xAA, 0xAA},
       {0, 0, 0, 0},
       0xFF,
       {0xAA, 0xAA, 0xAA, 0x00}},
  };
  for (const ChargerCase& c : cases) {
    // Set through the plane pointers, because the charger is still on from the previous case and
    // would alter an ordinary video write.
    for (int k = 0; k < 4; ++k) d().plane(k)[100] = c.before[k];
    // The mode has to come before the tiles, since writing it restarts the tile sequence.
    m_.out8(0x7C, c.mode);
    tiles(c.tiles[0], c.tiles[1], c.tiles[2], c.tiles[3]);
    pc98::vram_write8(0xA800, 100, c.data);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(d().plane(k)[100], c.after[k]) << c.name << ", plane " << k;
  }
}

TEST_F(DisplayChargerTest, AModeWriteRestartsTheTileSequence) {
  m_.out8(0x7C, 0x80);
  m_.out8(0x7E, 0x11);
  m_.out8(0x7E, 0x22);  // two of four, then a new mode
  m_.out8(0x7C, 0x80);
  tiles(0xA0, 0xB0, 0xC0, 0xD0);
  m_.out8(0x7E, 0xEE);  // a fifth write wraps to plane 0
  EXPECT_EQ(d().charger_tile(0), 0xEE);
  EXPECT_EQ(d().charger_tile(1), 0xB0);
  EXPECT_EQ(d().charger_tile(3), 0xD0);
}

TEST_F(DisplayChargerTest, TheChargerReachesThePlanesThroughAnyPlaneSegment) {
  m_.out8(0x7C, 0x80);
  tiles(0xFF, 0x00, 0xFF, 0x00);
  // E000h is the fourth plane's segment, yet the tiles land in the other planes too: the segment
  // supplies only the offset.
  pc98::vram_write8(0xE000, 7, 0);
  EXPECT_EQ(d().plane(0)[7], 0xFF);
  EXPECT_EQ(d().plane(2)[7], 0xFF);
  EXPECT_EQ(d().plane(3)[7], 0x00);
}

TEST_F(DisplayChargerTest, AWordThroughTheChargerIsTwoBytes) {
  m_.out8(0x7C, 0xC0);
  tiles(0xFF, 0xFF, 0xFF, 0xFF);
  pc98::vram_write16(0xA800, 40, 0x8001);
  EXPECT_EQ(d().plane(3)[40], 0x01);
  EXPECT_EQ(d().plane(3)[41], 0x80);
  // Bit 7 is the leftmost pixel: 01h in byte 40 lights pixel 327 and 80h in byte 41 pixel 328.
  // Colour 15 means all four planes are set.
  EXPECT_EQ(d().pixel(40 * 8 + 7, 0), 15);
  EXPECT_EQ(d().pixel(41 * 8, 0), 15);
  EXPECT_EQ(d().pixel(40 * 8, 0), 0);
}

TEST_F(DisplayChargerTest, ModeAndPageRegisters) {
  EXPECT_FALSE(d().sixteen_colours());
  m_.out8(0x6A, 0x01);
  EXPECT_TRUE(d().sixteen_colours());
  // Bit 0 is the new value and the bits above it choose the flip-flop, so 05h must leave the
  // colour mode alone.
  m_.out8(0x6A, 0x05);  // another flip-flop
  EXPECT_TRUE(d().sixteen_colours());
  m_.out8(0x6A, 0x00);
  EXPECT_FALSE(d().sixteen_colours());
  m_.out8(0xA4, 0x01);
  // 03h selects page 1, so only bit 0 counts.
  m_.out8(0xA6, 0x03);
  EXPECT_EQ(d().page_shown(), 1);
  EXPECT_EQ(d().page_drawn(), 1);
}

TEST_F(DisplayChargerTest, TheRetraceBitFollowsTheFrame) {
  const uint64_t period = pc98::Display::kFramePeriodNs;
  struct At {
    uint64_t ns;
    bool retrace;
  };
  for (At a :
       {At{0, true}, At{1'500'000, true}, At{1'700'000, false}, At{period - 5000, false},
        At{period + 10'000, true}, At{5 * period + 1'595'000, true}, At{5 * period + 1'601'000, false}}) {
    // The times must rise from case to case, as the clock runs on through the loop. Each stays
    // more than a microsecond from an edge, so the cost of the access cannot change the answer.
    m_.clock().advance_to(a.ns);
    // The port access itself costs a microsecond.
    EXPECT_EQ((m_.in8(0x60) & 0x20) != 0, a.retrace) << a.ns;
  }
  EXPECT_NEAR(1e9 / double(period), 56.42, 0.01);
}

TEST_F(DisplayChargerTest, IdleJumpsToTheRetraceEdges) {
  // By 3 ms the first frame's retrace is over, so the next edge is the start of the second frame,
  // and the one after it the end of that frame's retrace.
  m_.clock().advance_to(3'000'000);
  m_.catch_up();
  m_.advance_to_next_event(UINT64_MAX);
  EXPECT_EQ(m_.clock().now_ns(), pc98::Display::kFramePeriodNs) << "the next frame's start";
  m_.advance_to_next_event(UINT64_MAX);
  EXPECT_EQ(m_.clock().now_ns(), pc98::Display::kFramePeriodNs + pc98::Display::kRetraceNs);
}

}  // namespace
