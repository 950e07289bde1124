/*
 * Checks the sample kernels on work memory, which is addressed by linear byte address but reached
 * through 16 KB pages mapped into a window. The tests place known bytes there, run a kernel over a
 * byte range or length and read the result back, looking at the neighbouring bytes as well, so
 * that a wrong range end or page change shows. Scaling multiplies by a factor where 128 is unity,
 * shifts right by 7 and clips; 16-bit words lie high byte first.
 */
#include "edit/sample_kernels.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "dos/ems_services.hpp"
#include "support/store_fixture.hpp"

namespace {

using quivar_test::StoreTest;

// Signed views of the unsigned bytes in the fixture's work memory. Words are put together and
// taken apart byte by byte, so the host's byte order plays no part.
class KernelTest : public StoreTest {
 protected:
  int8_t s8(uint32_t a) { return int8_t(work(a)); }
  int16_t s16(uint32_t a) { return int16_t(uint16_t(work(a) << 8 | work(a + 1))); }
  void put8(uint32_t a, int8_t v) { set_work(a, uint8_t(v)); }
  void put16(uint32_t a, int16_t v) {
    set_work(a, uint8_t(uint16_t(v) >> 8));
    set_work(a + 1, uint8_t(v));
  }
};

TEST(SplitAddress, PageAndOffset) {
  EXPECT_EQ(split_address(0x4000).page, 1);
  EXPECT_EQ(split_address(0x4000).offset, 0);
  EXPECT_EQ(split_address(0x3FFF).page, 0);
  EXPECT_EQ(split_address(0x3FFF).offset, 0x3FFF);
  // 0x12345 is 4 * 0x4000 + 0x2345: the page is the address shifted right by 14, the offset its
  // low 14 bits.
  EXPECT_EQ(split_address(0x12345).page, 4);
  EXPECT_EQ(split_address(0x12345).offset, 0x2345);
}

// Small negative inputs tell flooring from truncation: -3 x 64 is -192, which shifted by 7 gives
// -2 and not -1, while 1 x 64 gives 0.
TEST_F(KernelTest, ScaleEightBitRoundsTowardMinusInfinityAndClips) {
  struct Case {
    int8_t in;
    uint16_t factor;
    int8_t out;
  } cases[] = {{100, 256, 127}, {-100, 256, -128}, {100, 128, 100}, {-128, 128, -128}, {77, 0, 0},
               {-1, 64, -1},    {1, 64, 0},        {-3, 64, -2},    {127, 127, 126},   {-128, 1, -1}};
  // The cases lie 2048 bytes apart, so the last two, at 16384 and 18432, fall in the second page.
  for (size_t i = 0; i < std::size(cases); ++i) put8(uint32_t(i * 16384 / 8), cases[i].in);
  for (size_t i = 0; i < std::size(cases); ++i) {
    uint32_t a = uint32_t(i * 16384 / 8);
    scale_samples(a, a + 1, 8, cases[i].factor);
    EXPECT_EQ(s8(a), cases[i].out) << int(cases[i].in) << " x " << cases[i].factor;
    // scale_samples has overwritten the input, so it is put back for the second kernel.
    // scale_sample takes a pointer instead of an address, which is why the page has to be mapped
    // into the window first.
    put8(a, cases[i].in);
    ems_map_page(work_handle, uint16_t(a >> 14), 0);
    scale_sample(ems_window0 + (a & 0x3FFF), 8, cases[i].factor);
    EXPECT_EQ(s8(a), cases[i].out) << "single " << int(cases[i].in);
  }
}

TEST_F(KernelTest, ScaleSixteenBitIsBigEndianAndSaturates) {
  set_work_bytes(0, "\x12\x34");
  EXPECT_EQ(s16(0), 4660);
  // Values on both sides of the limits: 16383 x 256 gives 32766 and is not clipped, 16384 x 256
  // gives 32768 and is cut to 32767, and -16385 x 256 gives -32770 and is cut to -32768.
  struct Case {
    int16_t in;
    uint16_t factor;
    int16_t out;
  } cases[] = {{16384, 256, 32767},  {-32768, 256, -32768}, {-32768, 128, -32768},
               {4660, 64, 2330},     {-1, 64, -1},          {1, 64, 0},
               {-3, 64, -2},         {32767, 256, 32767},   {16383, 256, 32766},
               {-16385, 256, -32768}};
  for (size_t i = 0; i < std::size(cases); ++i) put16(uint32_t(2 * i), cases[i].in);
  for (size_t i = 0; i < std::size(cases); ++i) {
    put16(uint32_t(2 * i), cases[i].in);
    // The range covers a single word; the end address is exclusive.
    scale_samples(uint32_t(2 * i), uint32_t(2 * i + 2), 16, cases[i].factor);
    EXPECT_EQ(s16(uint32_t(2 * i)), cases[i].out) << cases[i].in << " x " << cases[i].factor;
  }
}

// Every factor, with the wide path and the 16-bit one, over the extremes and more: the
// result is the product shifted toward minus infinity and clipped, in the vector blocks and
// in the words after them.
TEST_F(KernelTest, ScaleSixteenBitGivesTheExactProductForEveryFactor) {
  constexpr uint32_t kWords = 200;  // three blocks of 64 and a tail
  int16_t samples[kWords];
  const int16_t edges[] = {-32768, -32767, -16385, -16384, -256, -129, -128,  -2,    -1,    0,
                           1,      2,      127,    128,    255,  256,  16383, 16384, 32766, 32767};
  uint32_t x = 1;
  for (uint32_t i = 0; i < kWords; ++i) {
    x = x * 1103515245u + 12345u;
    // The first 20 words are the edge values, the others the upper half of a fixed pseudo-random
    // sequence, so a failure repeats from run to run.
    samples[i] = i < std::size(edges) ? edges[i] : int16_t(x >> 16);
  }
  samples[kWords - 1] = -32768;  // an extreme in the tail too
  samples[kWords - 2] = 32767;
  for (uint32_t factor = 0; factor <= 0xFFFF; ++factor) {
    ems_map_page(work_handle, 0, 0);
    for (uint32_t i = 0; i < kWords; ++i) pc98::put_be16(ems_window0 + 2 * i, uint16_t(samples[i]));
    scale_samples(0, 2 * kWords, 16, uint16_t(factor));
    // Mapped again before reading, so that the check does not depend on which page scale_samples
    // left in the window.
    ems_map_page(work_handle, 0, 0);
    for (uint32_t i = 0; i < kWords; ++i) {
      // The right shift floors: -129 x 1 gives -2, where a division by 128 would give -1.
      int64_t expect = (int64_t(samples[i]) * int64_t(factor)) >> 7;
      expect = std::clamp<int64_t>(expect, -32768, 32767);
      int16_t got = int16_t(pc98::get_be16(ems_window0 + 2 * i));
      if (got != expect) {
        // Stops at the first wrong word; with 65536 factors of 200 words each, going on could
        // flood the log.
        FAIL() << samples[i] << " x " << factor << " gave " << got << ", not " << expect << " (word " << i
               << ")";
      }
    }
  }
}

// Factor 0 turns a touched byte into 0, so the filler 0x40 marks what a call has left alone.
TEST_F(KernelTest, RangesStopAtTheirEnd) {
  set_work_bytes(0, std::string(3 * 16384, '\x40'));
  scale_samples(100, 100, 8, 0);  // empty range
  EXPECT_EQ(s8(100), 0x40);
  // Ends exactly on a page boundary: the next page is untouched.
  scale_samples(16000, 16384, 8, 0);
  EXPECT_EQ(s8(15999), 0x40);
  EXPECT_EQ(s8(16000), 0);
  EXPECT_EQ(s8(16383), 0);
  EXPECT_EQ(s8(16384), 0x40);
  // Starts one byte into the second page and ends 10 bytes into the third, which makes 16383 + 10
  // cleared bytes; the bytes on either side keep 0x40.
  clear_samples(16385, 2 * 16384 + 10);
  EXPECT_EQ(s8(16384), 0x40);
  EXPECT_EQ(work_bytes(16385, 16383 + 10), std::string(16383 + 10, '\0'));
  EXPECT_EQ(s8(2 * 16384 + 10), 0x40);
  clear_samples(50, 50);
  EXPECT_EQ(s8(50), 0x40);
  // A 16-bit range over three pages scales every word once.
  set_work_bytes(0, std::string(3 * 16384, '\x10'));
  // 0x1010 halved is 0x0808. A word scaled twice, for instance at a page change, would read
  // 0x0404.
  scale_samples(2, 3 * 16384 - 2, 16, 64);
  EXPECT_EQ(s16(0), 0x1010);
  EXPECT_EQ(s16(2), 0x1010 / 2);
  EXPECT_EQ(s16(16384), 0x1010 / 2);
  EXPECT_EQ(s16(3 * 16384 - 4), 0x1010 / 2);
  EXPECT_EQ(s16(3 * 16384 - 2), 0x1010);
}

TEST_F(KernelTest, MixSaturatesAndWalksPages) {
  struct Case8 {
    int8_t a, b, sum;
  } c8[] = {{100, 100, 127}, {-100, -100, -128}, {100, -50, 50}, {127, 1, 127}, {-128, -1, -128}};
  for (const Case8& c : c8) {
    // 16383 is the last byte of the first page and 16384 the first of the second, so the two mixed
    // bytes lie on either side of the boundary.
    put8(16383, c.a);
    put8(16384, c.a);
    uint8_t src[2] = {uint8_t(c.b), uint8_t(c.b)};
    mix_samples(16383, src, 2, 8);  // crosses into the next page
    EXPECT_EQ(s8(16383), c.sum);
    EXPECT_EQ(s8(16384), c.sum);
  }
  struct Case16 {
    int16_t a, b, sum;
  } c16[] = {{30000, 10000, 32767}, {-30000, -10000, -32768}, {30000, -10000, 20000}, {-32768, 32767, -1}};
  for (const Case16& c : c16) {
    // The word at 16382 fills the last two bytes of the first page. The source words are
    // big-endian, like those in work memory.
    put16(16382, c.a);
    put16(16384, c.a);
    uint8_t src[4];
    pc98::put_be16(src, uint16_t(c.b));
    pc98::put_be16(src + 2, uint16_t(c.b));
    mix_samples(16382, src, 4, 16);
    EXPECT_EQ(s16(16382), c.sum);
    EXPECT_EQ(s16(16384), c.sum);
  }
  // An odd count leaves the last byte unmixed, for 8-bit data too; 1 byte mixes nothing.
  set_work_bytes(0, std::string(4, '\x01'));
  const uint8_t ones[3] = {1, 1, 1};
  mix_samples(0, ones, 3, 8);
  EXPECT_EQ(work_bytes(0, 4), "\x02\x02\x01\x01");
  mix_samples(0, ones, 1, 8);
  EXPECT_EQ(work_bytes(0, 4), "\x02\x02\x01\x01");
}

// The length is in bytes and is rounded up to whole pages: 3 converts one page, 16385 two and 0
// none. Both conversions undo themselves when run a second time, which brings the data back for
// the next check.
TEST_F(KernelTest, EncodingConversionTogglesWholePages) {
  std::string data = pattern_bytes(2 * 16384 + 10);
  set_work_bytes(0, data);
  convert_sample_encoding(3, 16);  // 3 bytes: the whole first page, nothing after
  // Width 16 swaps the two bytes of each word.
  for (uint32_t i = 0; i < 16384; i += 2) {
    ASSERT_EQ(work(i), uint8_t(data[i + 1])) << i;
    ASSERT_EQ(work(i + 1), uint8_t(data[i])) << i;
  }
  EXPECT_EQ(work_bytes(16384, 16384), data.substr(16384, 16384));
  convert_sample_encoding(3, 16);
  EXPECT_EQ(work_bytes(0, uint32_t(data.size())), data);

  // Width 8 adds 0x80 modulo 256, which turns signed samples into unsigned ones and back. The
  // explicit length of 4 keeps the zero byte in the string.
  set_work_bytes(0, std::string("\x80\x00\xFF\x7F", 4));
  convert_sample_encoding(16385, 8);  // two pages
  EXPECT_EQ(work_bytes(0, 4), std::string("\x00\x80\x7F\xFF", 4));
  EXPECT_EQ(work(16384 + 100), uint8_t(data[16384 + 100] + 0x80));
  EXPECT_EQ(work(2 * 16384), uint8_t(data[2 * 16384]));  // third page untouched
  convert_sample_encoding(16385, 8);
  EXPECT_EQ(work_bytes(0, 4), std::string("\x80\x00\xFF\x7F", 4));
  convert_sample_encoding(0, 8);  // no page at all
  EXPECT_EQ(work_bytes(0, 4), std::string("\x80\x00\xFF\x7F", 4));
}

}  // namespace
