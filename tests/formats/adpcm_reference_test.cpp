// The codec against reference vectors computed outside this project (adpcm_b/README.md): the
// chip's predictor after every nibble, and the encoder's bytes for signals that include one
// built to land exactly on the encoder's comparison boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "formats/adpcm.hpp"
#include "support/host_files.hpp"

namespace {

namespace fs = std::filesystem;

// The directory is derived from the path of this source file at compile time, so the source tree
// has to be in place when the test runs.
fs::path vectors() { return fs::path(__FILE__).parent_path() / "adpcm_b"; }

// A missing file is recorded as a failure here, but the test goes on to the read.
std::vector<uint8_t> read_vector(const fs::path& path) {
  EXPECT_TRUE(fs::is_regular_file(path)) << path;
  return quivar_test::read_all_bytes(path);
}

// The values are stored low byte first. The bound i + 1 leaves out a lone last byte and, unlike
// size() - 1, does not underflow for an empty file.
std::vector<int16_t> read_predictors(const fs::path& path) {
  std::vector<uint8_t> bytes = read_vector(path);
  std::vector<int16_t> values;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    values.push_back(int16_t(uint16_t(bytes[i] | bytes[i + 1] << 8)));
  return values;
}

// The high nibble comes first: 0x70 gives 7, then 0.
std::vector<uint8_t> nibbles_of(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> nibbles;
  for (uint8_t b : bytes) {
    nibbles.push_back(uint8_t(b >> 4));
    nibbles.push_back(uint8_t(b & 0x0F));
  }
  return nibbles;
}

class AdpcmReferenceTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The codec works on the global adpcm_state, so each case needs its own fresh start.
  void SetUp() override { reset_adpcm_state(); }
};

// The decoder's predictor after each nibble is the chip's.
class DecodeReference : public AdpcmReferenceTest {};

TEST_P(DecodeReference, PredictorAfterEveryNibble) {
  std::vector<uint8_t> nibbles = nibbles_of(read_vector(vectors() / "decode" / (GetParam() + ".adpcm")));
  std::vector<int16_t> expected = read_predictors(vectors() / "decode" / (GetParam() + ".pred"));
  // Two empty files would agree in size and pass without a single comparison.
  ASSERT_FALSE(nibbles.empty());
  ASSERT_EQ(nibbles.size(), expected.size());
  adpcm_reset(16000, 16000);
  for (size_t i = 0; i < nibbles.size(); ++i) {
    ASSERT_EQ(adpcm_decode_nibble(nibbles[i]), expected[i]) << GetParam() << ": nibble " << i;
    ASSERT_GE(adpcm_state.step, AdpcmState::kMinStep);
    ASSERT_LE(adpcm_state.step, AdpcmState::kMaxStep);
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, DecodeReference,
                         ::testing::Values("random", "clamp", "small", "encoded_random", "encoded_chirp",
                                           "encoded_burst", "encoded_ramp", "encoded_thresholds"));

// The encoder's bytes are the documented encoder's, and its predictor follows the chip's
// decoding of them nibble by nibble.
class EncodeReference : public AdpcmReferenceTest {};

TEST_P(EncodeReference, BytesAndPredictorOfEverySample) {
  std::vector<uint8_t> samples = read_vector(vectors() / "encode" / (GetParam() + ".pcm8"));
  std::vector<uint8_t> expected = read_vector(vectors() / "encode" / (GetParam() + ".adpcm"));
  // The chip's decoding of the expected bytes doubles as the expected predictor of the encoder, so
  // a signal listed below needs its "encoded_" file among the decode vectors.
  std::vector<int16_t> chip = read_predictors(vectors() / "decode" / ("encoded_" + GetParam() + ".pred"));
  ASSERT_EQ(samples.size(), 2 * expected.size());
  ASSERT_EQ(chip.size(), samples.size());

  adpcm_reset(16540, 16540);
  // Filled with 0xAA and not 0, so that bytes left unwritten do not pass for encoded silence.
  std::vector<uint8_t> block(expected.size(), 0xAA);
  adpcm_encode_block(samples.data(), uint32_t(samples.size()), block.data());
  for (size_t i = 0; i < expected.size(); ++i)
    ASSERT_EQ(int(block[i]), int(expected[i])) << GetParam() << ": byte " << i;

  // A second run from the same start, one sample at a time: the block call shows no predictor in
  // between, while this one names the sample at which the two part.
  adpcm_reset(16540, 16540);
  std::vector<uint8_t> nibbles = nibbles_of(expected);
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(int(adpcm_encode_sample(expand_sample8(samples[i]))), int(nibbles[i]))
        << GetParam() << ": " << i;
    ASSERT_EQ(int16_t(adpcm_state.predictor), chip[i]) << GetParam() << ": sample " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, EncodeReference,
                         ::testing::Values("random", "chirp", "burst", "ramp", "thresholds"));

}  // namespace
