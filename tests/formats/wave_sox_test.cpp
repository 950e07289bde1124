// Every WAVE file the saves write, of each width, channel count and rate (a whole track, a
// range and an odd-sized one), read back by sox: the format it reports and every sample.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/wave_file.hpp"
#include "support/sox_reader.hpp"
#include "support/store_fixture.hpp"

namespace {

using quivar_test::StoreTest;

class WaveSoxTest : public StoreTest {
 protected:
  // The samples sox should see for the work-area bytes [start, end) of the current track.
  static std::vector<int16_t> expected_samples(const std::string& bytes, uint8_t bits, uint32_t start,
                                               uint32_t end) {
    std::vector<int16_t> v;
    if (bits == 8) {
      for (uint32_t i = start; i < end; ++i) v.push_back(int16_t(int8_t(bytes[i]) * 256));
    } else {
      for (uint32_t i = start; i + 1 < end; i += 2)
        v.push_back(int16_t(uint16_t(uint8_t(bytes[i]) << 8 | uint8_t(bytes[i + 1]))));  // high byte first
    }
    return v;
  }
};

TEST_F(WaveSoxTest, EveryFormatAndRateReadsBackInSox) {
  for (uint8_t channels : std::initializer_list<uint8_t>{1, 2}) {
    for (uint8_t bits : std::initializer_list<uint8_t>{8, 16}) {
      for (RateIndex rate = 0; rate < kRateCount; ++rate) {
        SCOPED_TRACE(testing::Message()
                     << int(channels) << " channels, " << int(bits) << " bits, rate " << kRateTable[rate]);
        std::string bytes = pattern_bytes(4000, 7u + rate + channels * 10u + bits);
        make_current(bytes, channels, bits, rate);
        const uint32_t frame = uint32_t(channels * bits / 8);
        const struct { uint32_t start, end; } ranges[] = {{0, 4000}, {frame * 10, frame * 333}};
        for (const auto& r : ranges) {
          std::string name = "S" + std::to_string(r.start) + ".WAV";
          ASSERT_EQ(write_wave_file(name.c_str(), r.start, r.end), error_code::kNone);
          quivar_test::SoxView v = quivar_test::sox_read((drive_a() / name).string());
          ASSERT_TRUE(v.ok) << v.error;
          EXPECT_EQ(v.channels, channels);
          EXPECT_EQ(v.bits, bits);
          EXPECT_EQ(v.rate, kRateTable[rate]);
          EXPECT_EQ(v.samples, expected_samples(bytes, bits, r.start, r.end));
        }
      }
    }
  }
}

TEST_F(WaveSoxTest, AnOddByteCountAndAnEmptyRangeAreWavFilesToo) {
  std::string bytes = pattern_bytes(101, 3);
  make_current(bytes, 1, 8, 3);
  ASSERT_EQ(write_wave_file("ODD.WAV", 0, 101), error_code::kNone);  // an odd data chunk, padded
  quivar_test::SoxView v = quivar_test::sox_read((drive_a() / "ODD.WAV").string());
  ASSERT_TRUE(v.ok) << v.error;
  EXPECT_EQ(v.samples, expected_samples(bytes, 8, 0, 101));

  make_current(bytes, 1, 16, 3);
  ASSERT_EQ(write_wave_file("HALF.WAV", 0, 101), error_code::kNone);  // the half sample is left out
  v = quivar_test::sox_read((drive_a() / "HALF.WAV").string());
  ASSERT_TRUE(v.ok) << v.error;
  EXPECT_EQ(v.samples, expected_samples(bytes, 16, 0, 100));

  ASSERT_EQ(write_wave_file("EMPTY.WAV", 5, 5), error_code::kNone);
  v = quivar_test::sox_read((drive_a() / "EMPTY.WAV").string());
  ASSERT_TRUE(v.ok) << v.error;
  EXPECT_TRUE(v.samples.empty());
}

}  // namespace
