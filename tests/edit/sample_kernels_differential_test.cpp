// The kernels against the plain scalar forms they replace (one sample at a time, one
// division per fade frame), on random data: every width and channel count, ranges that
// start and end anywhere in a page, odd lengths, page boundaries and the vector blocks'
// tails. The results must be the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "edit/sample_kernels.hpp"
#include "support/store_fixture.hpp"

namespace {

using quivar_test::StoreTest;

// The scalar forms: a sample times factor / 128, rounded toward minus infinity, clipped.
int scalar_scale(int s, uint16_t factor, int lo, int hi) {
  int64_t r = (int64_t(s) * int64_t(factor)) >> 7;
  return int(std::clamp<int64_t>(r, lo, hi));
}

void scalar_scale_sample(std::string& b, uint32_t at, uint8_t bits, uint16_t factor) {
  if (bits == 8) {
    b[at] = char(scalar_scale(int8_t(b[at]), factor, -128, 127));
    return;
  }
  int s = int16_t(uint16_t((uint8_t(b[at]) << 8) | uint8_t(b[at + 1])));
  int r = scalar_scale(s, factor, -32768, 32767);
  b[at] = char(uint16_t(r) >> 8);
  b[at + 1] = char(r);
}

// scale_samples: 16-bit words counted from the start of each page's part of the range.
void scalar_scale_range(std::string& b, uint32_t start, uint32_t end, uint8_t bits, uint16_t factor) {
  for (uint32_t page_start = start; page_start < end;) {
    uint32_t page_end = std::min(end, (page_start | 0x3FFF) + 1);
    uint32_t step = bits / 8;
    for (uint32_t a = page_start; a + step <= page_end; a += step) scalar_scale_sample(b, a, bits, factor);
    page_start = page_end;
  }
}

void scalar_convert(std::string& b, uint32_t length, uint8_t bits) {
  uint32_t end = ((length + 0x3FFF) / 0x4000) * 0x4000;
  for (uint32_t i = 0; i < end; i += bits / 8) {
    if (bits == 8)
      b[i] = char(uint8_t(b[i]) + 0x80);
    else
      std::swap(b[i], b[i + 1]);
  }
}

// The fade as a loop over frames, with a division for each.
void scalar_fade(std::string& b, uint32_t start, uint32_t frames, uint8_t frame_bytes, uint8_t bits,
                 int16_t from, int16_t to, uint32_t limit) {
  int32_t d = to - from;
  for (uint32_t i = 0; i < frames; ++i) {
    uint16_t factor = uint16_t(int64_t(d) * i / int64_t(frames) + from);
    for (uint32_t at = start + i * frame_bytes; at < start + (i + 1) * frame_bytes; at += bits / 8)
      if (at + bits / 8 <= limit) scalar_scale_sample(b, at, bits, factor);
  }
}

class KernelDifferentialTest : public StoreTest {
 protected:
  static constexpr uint32_t kBytes = 5 * 16384;
  void SetUp() override {
    StoreTest::SetUp();
    data_ = pattern_bytes(kBytes, 7);
    // Some of the extremes, where the clipping and the rounding matter.
    const char extremes[] = {'\x80', '\x00', '\x7F', '\xFF', '\x80', '\x01', '\xFF', '\xFE', '\x01', '\x00'};
    for (uint32_t at : {0u, 16384u - 6u, 16384u, 3u * 16384u - 10u})
      for (size_t i = 0; i < sizeof extremes; ++i) data_[at + i] = extremes[i];
    set_work_bytes(0, data_);
  }
  void expect_same(const char* what) {
    std::string got = work_bytes(0, kBytes);
    if (got == data_) return;
    size_t at = 0;
    while (got[at] == data_[at]) ++at;
    FAIL() << what << ": first difference at byte " << at;
  }
  std::string data_;
  std::mt19937 random_{20251221};
  uint32_t below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(random_); }
};

TEST_F(KernelDifferentialTest, ScalingEveryWidthAnyRangeAnyFactor) {
  const uint16_t factors[] = {0, 1, 63, 64, 127, 128, 129, 200, 255, 256, 257, 1000, 32767, 32768, 65535};
  for (int round = 0; round < 400; ++round) {
    uint8_t bits = round % 2 ? 16 : 8;
    uint16_t factor = round < 2 * int(std::size(factors)) ? factors[round / 2] : uint16_t(below(257));
    // Even starts for 16 bits, as the frame rounding gives; any end, odd ones too.
    uint32_t start = below(kBytes) & (bits == 16 ? ~1u : ~0u);
    uint32_t end = start + below(std::min<uint32_t>(kBytes - start, round % 3 ? 600 : kBytes)) + 1;
    if (round % 7 == 0) end = std::min<uint32_t>(kBytes, ((start >> 14) + 1) << 14);  // to a page boundary
    scale_samples(start, end, bits, factor);
    scalar_scale_range(data_, start, end, bits, factor);
    expect_same(("scale " + std::to_string(bits) + " bits, factor " + std::to_string(factor) + " over [" +
                 std::to_string(start) + ", " + std::to_string(end) + ")")
                    .c_str());
  }
}

TEST_F(KernelDifferentialTest, EncodingConversionOfEveryLength) {
  for (uint32_t length : {1u, 2u, 3u, 127u, 16383u, 16384u, 16385u, 3u * 16384u + 129u, kBytes})
    for (uint8_t bits : std::initializer_list<uint8_t>{8, 16}) {
      convert_sample_encoding(length, bits);
      scalar_convert(data_, length, bits);
      expect_same(("convert " + std::to_string(length) + " bytes of " + std::to_string(bits)).c_str());
    }
}

TEST_F(KernelDifferentialTest, FadeEveryFormatAndDirection) {
  struct Format {
    uint8_t channels, bits;
  } formats[] = {{1, 8}, {2, 8}, {1, 16}, {2, 16}};
  for (int round = 0; round < 300; ++round) {
    Format f = formats[round % 4];
    uint8_t frame_bytes = uint8_t(f.channels * f.bits / 8);
    uint32_t start = below(kBytes) & ~uint32_t(frame_bytes - 1);
    uint32_t room = (kBytes - start) / frame_bytes;
    uint32_t frames = round % 5 == 0 ? 1 : 1 + below(std::min<uint32_t>(room, round % 3 ? 700 : room));
    int16_t from = int16_t(below(257)), to = int16_t(below(257));
    if (round % 11 == 0) to = from;
    // The track may end inside the last frame (an odd length), or well after it.
    uint32_t end = start + frames * frame_bytes;
    uint32_t limit = round % 4 == 1 ? end - below(frame_bytes) : std::min<uint32_t>(kBytes, end + below(64));
    fade_samples(start, frames, frame_bytes, f.bits, from, to, limit);
    scalar_fade(data_, start, frames, frame_bytes, f.bits, from, to, limit);
    expect_same(("fade " + std::to_string(f.channels) + " x " + std::to_string(f.bits) + " from " +
                 std::to_string(from) + " to " + std::to_string(to) + " over " + std::to_string(frames) +
                 " frames at " + std::to_string(start) + ", limit " + std::to_string(limit))
                    .c_str());
  }
}

// A fade so long that d x i overflows 32 bits (16 M frames from 256 down to 0) still
// follows the law.
class LongFadeTest : public StoreTest {
 protected:
  static constexpr uint16_t kPages = 1040;
  void configure(pc98::Settings& s) override { s.ems_pages = kPages; }
};

TEST_F(LongFadeTest, KeepsItsFactors) {
  constexpr uint32_t kFrames = uint32_t(kPages) * 16384;  // 8-bit mono: a byte a frame
  std::string expected(kFrames, char(100));
  set_work_bytes(0, expected);
  fade_samples(0, kFrames, 1, 8, 256, 0, kFrames);
  scalar_fade(expected, 0, kFrames, 1, 8, 256, 0, kFrames);
  EXPECT_TRUE(work_bytes(0, kFrames) == expected);
  EXPECT_EQ(int8_t(work_bytes(0, 1)[0]), 127) << "the first frame at 256, clipped";
  EXPECT_EQ(int8_t(work_bytes(kFrames / 2, 1)[0]), 100) << "the middle frame at 128";
  EXPECT_EQ(int8_t(work_bytes(kFrames - 1, 1)[0]), 0) << "the last frame at 0";
}

}  // namespace
