/*
 * Exercises the 4-bit ADPCM codec and the rate conversion tied to it. Encoder and decoder work on
 * one global adpcm_state: a predictor and a step that change with the nibbles, and an accumulator
 * for dropping or repeating samples. A pass therefore begins with adpcm_reset, given the source
 * and target rates, and a reset between encoding and decoding makes both start alike. Results of
 * single, block and piecewise calls are compared with one another, and a second encoder written
 * out here serves as the yardstick for voices that stay within 16 bits.
 */
#include "formats/adpcm.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

class AdpcmTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_adpcm_state(); }
};

TEST_F(AdpcmTest, DecodeSequenceFromReset) {
  adpcm_reset(16540, 16540);
  // The start is predictor 0 and step 127. Nibble 7 adds (15 * 127) >> 3 = 238 and takes the step
  // to (127 * 153) >> 6 = 303. Nibble 0 then adds 303 >> 3 = 37, which makes 275, and takes the
  // step to (303 * 57) >> 6 = 269. Bit 3 is the sign, so 8 subtracts what 0 adds.
  EXPECT_EQ(adpcm_decode_nibble(7), 238);
  EXPECT_EQ(adpcm_state.step, 303);
  EXPECT_EQ(adpcm_decode_nibble(0), 275);
  EXPECT_EQ(adpcm_state.step, 269);
  adpcm_reset(16540, 16540);
  EXPECT_EQ(adpcm_decode_nibble(0), 15);
  EXPECT_EQ(adpcm_state.step, 127);  // 113 is raised to the minimum
  EXPECT_EQ(adpcm_decode_nibble(8), 0);
  EXPECT_EQ(adpcm_decode_nibble(0xF), -238);
}

TEST_F(AdpcmTest, StepAndPredictorLimits) {
  adpcm_reset(16540, 16540);
  // Repeated 7s take the step through 303, 724, 1730, 4135, 9885 and 23631. After six of them the
  // predictor is 31693, so both values are just below their limits, and the seventh nibble clamps
  // both.
  for (int i = 1; i <= 6; ++i) {
    adpcm_decode_nibble(7);
    EXPECT_LT(adpcm_state.step, 24576) << i;
    EXPECT_LT(adpcm_state.predictor, 32767) << i;
  }
  for (int i = 7; i <= 10; ++i) {
    EXPECT_EQ(adpcm_decode_nibble(7), 32767) << i;
    EXPECT_EQ(adpcm_state.step, 24576) << i;
  }
  // At the largest step 0xF subtracts (15 * 24576) >> 3 = 46080: the first goes from 32767 to
  // -13313, the second hits the lower limit, and the others stay there.
  for (int i = 0; i < 10; ++i) adpcm_decode_nibble(0xF);
  EXPECT_EQ(adpcm_state.predictor, -32768);
}

TEST_F(AdpcmTest, EncoderCases) {
  adpcm_reset(16540, 16540);
  // The byte fills both halves of the word: 0x7F becomes 0x7F7F, which is 32639, and 0x80 becomes
  // 0x8080. The upper byte of the result is thus the sample itself.
  EXPECT_EQ(expand_sample8(0x7F), 32639);
  EXPECT_EQ(expand_sample8(0x80), -32640);
  EXPECT_EQ(expand_sample8(0xFF), -1);
  EXPECT_EQ(adpcm_encode_sample(32639), 7);
  adpcm_reset(16540, 16540);
  EXPECT_EQ(adpcm_encode_sample(-32640), 0xF);
  // A constant input at the predictor gives 0, which still moves it up by step / 8 and
  // lets the step fall to its minimum.
  adpcm_reset(16540, 16540);
  // Two loud samples bring the predictor to 806 and the step to 724, well above its minimum, so
  // the zero nibble has a visible effect: 806 + 90 = 896, and a step of 644.
  adpcm_encode_sample(32639);
  adpcm_encode_sample(32639);
  int16_t p = int16_t(adpcm_state.predictor);
  uint16_t step = adpcm_state.step;
  EXPECT_EQ(adpcm_encode_sample(p), 0);
  EXPECT_EQ(adpcm_state.predictor, p + (step >> 3));
  EXPECT_EQ(adpcm_state.step, (step * 57) >> 6);
  // The input follows the predictor, so the nibble stays 0 and the step shrinks by 57 / 64 a time
  // until the minimum holds it.
  for (int i = 0; i < 40; ++i) adpcm_encode_sample(int16_t(adpcm_state.predictor));
  EXPECT_EQ(adpcm_state.step, 127);
}

TEST_F(AdpcmTest, EncodedSineDecodesCloseToTheInputAndPredictorsAgree) {
  std::vector<uint8_t> source(4000);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = uint8_t(int8_t(std::lround(90 * std::sin(double(i) * 2 * M_PI / 37))));
  std::vector<uint8_t> adpcm(source.size() / 2);
  adpcm_reset(16540, 16540);
  // The encoder's predictor after each sample is what the decoder must reproduce.
  std::vector<int16_t> predicted;
  for (size_t k = 0; k < adpcm.size(); ++k) {
    // The first sample of a pair goes into the high nibble. The calls stay in separate statements
    // because both change the shared state and their order counts.
    uint8_t hi = adpcm_encode_sample(expand_sample8(source[2 * k]));
    predicted.push_back(int16_t(adpcm_state.predictor));
    uint8_t lo = adpcm_encode_sample(expand_sample8(source[2 * k + 1]));
    predicted.push_back(int16_t(adpcm_state.predictor));
    adpcm[k] = uint8_t(hi << 4 | lo);
  }
  std::vector<uint8_t> block(adpcm.size());
  adpcm_reset(16540, 16540);
  adpcm_encode_block(source.data(), uint32_t(source.size() + 1), block.data());  // the odd sample is left out
  EXPECT_EQ(block, adpcm);

  adpcm_reset(16540, 16540);
  uint16_t position = 0;
  double error = 0, power = 0;
  for (size_t i = 0; i < source.size(); ++i) {
    int8_t out = adpcm_decode_resampled(adpcm.data(), &position);
    ASSERT_EQ(int16_t(adpcm_state.predictor), predicted[i]) << i;
    // The 8-bit output is the upper byte of the predictor; the lower one is lost, so a predictor
    // of 238 comes out as 0.
    ASSERT_EQ(out, int8_t(uint16_t(predicted[i]) >> 8));
    double d = double(out) - double(int8_t(source[i]));
    error += d * d;
    power += double(int8_t(source[i])) * double(int8_t(source[i]));
  }
  EXPECT_EQ(position, adpcm.size());
  // 20 dB means that the power of the error is below a hundredth of the signal's.
  EXPECT_GT(10 * std::log10(power / error), 20.0);  // dB
}

TEST(ResampleCopy, DropsAndRepeatsSingleBytes) {
  std::vector<uint8_t> in(8270);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i);
  // resample_copy is not told the size of the output, so the caller must provide enough; doubling
  // the rate below needs two bytes for each one read.
  std::vector<uint8_t> out(2 * in.size());
  // The expected counts are the input length times 16000 / 16540, rounded up: 8270 gives exactly
  // 8000, 100 gives 96.7 and thus 97, and a single byte is kept.
  EXPECT_EQ(resample_copy(in.data(), uint32_t(in.size()), 16540, 16000, out.data()), 8000u);
  // The first byte dropped is the 31st (index 30).
  for (int i = 0; i < 30; ++i) EXPECT_EQ(out[i], uint8_t(i));
  EXPECT_EQ(out[30], uint8_t(31));
  EXPECT_EQ(resample_copy(in.data(), 100, 16540, 16000, out.data()), 97u);

  EXPECT_EQ(resample_copy(in.data(), 500, 16000, 16000, out.data()), 500u);
  EXPECT_TRUE(std::equal(in.begin(), in.begin() + 500, out.begin()));
  EXPECT_EQ(resample_copy(in.data(), 500, 8000, 16000, out.data()), 1000u);
  for (int i = 0; i < 500; ++i) {
    ASSERT_EQ(out[2 * i], in[i]);
    ASSERT_EQ(out[2 * i + 1], in[i]);
  }
  EXPECT_EQ(resample_copy(in.data(), 1, 16540, 16000, out.data()), 1u);
}

TEST(ResampledDecode, UpwardRepeatsOneSampleAfterEvery29Or30) {
  reset_adpcm_state();
  std::vector<uint8_t> data(2000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
  adpcm_reset(16000, 16540);
  uint16_t position = 0;
  int decoded_since_repeat = 0;
  std::vector<int> gaps;  // decoded samples between two repeated ones
  size_t outputs = 0;
  while (position < data.size()) {
    // Read before the call, which may change it: the flag tells whether the coming output repeats
    // a sample or decodes a nibble.
    bool is_repeat = adpcm_state.repeat;
    adpcm_decode_resampled(data.data(), &position);
    ++outputs;
    if (is_repeat) {
      gaps.push_back(decoded_since_repeat);
      decoded_since_repeat = 0;
    } else {
      ++decoded_since_repeat;
    }
  }
  ASSERT_GT(gaps.size(), 10u);
  // One repeat is due for 16000 / (16540 - 16000) = 29.6 decoded samples, hence a mixture of 29
  // and 30. The first gap is left out because it depends on where the accumulator starts.
  for (size_t i = 1; i < gaps.size(); ++i)
    EXPECT_TRUE(gaps[i] == 29 || gaps[i] == 30) << i << ": " << gaps[i];
  // 2000 bytes hold 4000 nibbles, which come to 4135 outputs at the higher rate.
  EXPECT_NEAR(double(outputs), 4000.0 * 16540 / 16000, 2.0);
}

TEST(ResampledDecode, EqualRatesDecodeEveryNibbleOnceAndDownwardDropsTheFirst) {
  reset_adpcm_state();
  const uint8_t data[4] = {0x70, 0x12, 0x34, 0x56};
  adpcm_reset(16540, 16540);
  uint16_t position = 0;
  std::vector<int8_t> plain;
  while (position < 4) plain.push_back(adpcm_decode_resampled(data, &position));
  ASSERT_EQ(plain.size(), 8u);
  adpcm_reset(16540, 16540);
  // Decodes the same nibbles one by one, high nibble first, for the expected values.
  for (int i = 0; i < 8; ++i) {
    uint8_t nibble = (i % 2 == 0) ? data[i / 2] >> 4 : data[i / 2] & 15;
    EXPECT_EQ(plain[i], int8_t(uint16_t(adpcm_decode_nibble(nibble)) >> 8));
  }
  // Downward: the reset accumulator (the target rate) drops the first decoded sample.
  adpcm_reset(33080, 16540);
  position = 0;
  int8_t first = adpcm_decode_resampled(data, &position);
  // A dropped sample is still decoded: the result equals the second value of the plain run, which
  // builds on the predictor left by the first nibble.
  EXPECT_EQ(first, plain[1]);
  // A bounded decode never reads past its end: the dropped last nibble ends the piece.
  adpcm_reset(33080, 16540);
  position = 0;
  int8_t s = 0;
  int n = 0;
  while (adpcm_decode_resampled_within(data, &position, 4, &s)) ++n;
  // Eight nibbles at half the rate leave four samples.
  EXPECT_EQ(n, 4);
  EXPECT_EQ(position, 4);
}

}  // namespace

namespace {

// The bulk decoder gives exactly what one call per sample gives, whatever the rates and
// however the output room is cut.
TEST(ResampledDecode, PiecesMatchSingleCalls) {
  std::vector<uint8_t> data(3000);
  uint32_t x = 99;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = uint8_t(x >> 24);
  }
  // Equal rates, slightly up, more than threefold up, half, about a third, and slightly down.
  const std::pair<uint16_t, uint16_t> rates[] = {{16540, 16540}, {16000, 16540}, {5000, 16540},
                                                 {33080, 16540}, {50000, 16540}, {16540, 16000}};
  for (auto [source, target] : rates) {
    reset_adpcm_state();
    adpcm_reset(source, target);
    std::vector<int8_t> single;
    uint16_t position = 0;
    int8_t s = 0;
    while (adpcm_decode_resampled_within(data.data(), &position, uint32_t(data.size()), &s))
      single.push_back(s);
    AdpcmState after_single = adpcm_state;

    adpcm_reset(source, target);
    std::vector<uint8_t> bulk(single.size() + 16);
    position = 0;
    uint32_t n = 0, room = 1;
    for (;;) {
      uint32_t got = adpcm_decode_piece(data.data(), &position, uint32_t(data.size()), bulk.data() + n, room);
      n += got;
      // Fewer samples than there was room for means that the input is used up. If the input ends
      // just as the room is full, one more call returns 0 and ends the loop, since the room is at
      // least 1.
      if (got < room) break;
      room = room % 37 + 1;  // rooms of 1 .. 37 samples
    }
    ASSERT_EQ(n, single.size()) << source << " -> " << target;
    for (size_t i = 0; i < single.size(); ++i) ASSERT_EQ(int8_t(bulk[i]), single[i]) << source << " at " << i;
    // Equal output is not enough: the state left behind must match too, or a decode continued from
    // here would drift.
    EXPECT_EQ(adpcm_state.predictor, after_single.predictor);
    EXPECT_EQ(adpcm_state.step, after_single.step);
    EXPECT_EQ(adpcm_state.accumulator, after_single.accumulator);
    EXPECT_EQ(position, data.size());
  }
}

}  // namespace

namespace {

// The encoder's predictor, sample by sample, and the decoder's for the nibbles it made.
struct Traces {
  std::vector<uint8_t> adpcm;
  // One entry for each sample, in 32 bits, so that an encoder predictor outside the 16-bit range
  // shows instead of being cut.
  std::vector<int32_t> encoder, decoder;
};

Traces encode_and_decode(const std::vector<uint8_t>& samples) {
  Traces t;
  reset_adpcm_state();
  adpcm_reset(16540, 16540);
  std::vector<uint8_t> nibbles;
  for (uint8_t s : samples) {
    nibbles.push_back(adpcm_encode_sample(expand_sample8(s)));
    t.encoder.push_back(adpcm_state.predictor);
  }
  for (size_t i = 0; i + 1 < nibbles.size(); i += 2)
    t.adpcm.push_back(uint8_t(nibbles[i] << 4 | nibbles[i + 1]));
  adpcm_reset(16540, 16540);
  // Decodes the list of nibbles and not the packed bytes, so the last sample of an odd count,
  // which has no place in `adpcm`, still gets its entry.
  for (uint8_t n : nibbles) t.decoder.push_back(adpcm_decode_nibble(n));
  return t;
}

// The encoder as first written, its predictor wrapping at 16 bits. `wrapped` tells whether
// it ever did.
std::vector<uint8_t> wrapping_encoder(const std::vector<uint8_t>& samples, bool* wrapped) {
  int32_t predictor = 0;
  uint32_t step = 127;
  *wrapped = false;
  std::vector<uint8_t> nibbles;
  for (uint8_t s : samples) {
    int32_t x = expand_sample8(s);
    uint32_t sign = x < predictor ? 8 : 0;
    uint32_t magnitude = uint32_t(sign ? predictor - x : x - predictor);
    // The distance is measured in quarters of a step and capped at 7: a first sample of 32639
    // gives 32639 / 31, so m is 7 and delta 238. The step is at least 127, which keeps the divisor
    // at 31 or more.
    uint32_t m = std::min<uint32_t>(magnitude / (step >> 2), 7);
    int32_t delta = int32_t(((2 * m + 1) * step) >> 3);
    // With a constant input of 32639 the seventh sample finds predictor 31693 and step 23631. m is
    // 0, delta 2953 and next 34646, which wraps to -30890, far from the input; a clamped predictor
    // would stop at 32767.
    int32_t next = sign ? predictor - delta : predictor + delta;
    *wrapped |= next != int16_t(uint16_t(next));
    predictor = int16_t(uint16_t(next));
    step = std::clamp<uint32_t>((step * kAdpcmStepFactors[m]) >> 6, 127, 24576);
    nibbles.push_back(uint8_t(sign | m));
  }
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < nibbles.size(); i += 2)
    bytes.push_back(uint8_t(nibbles[i] << 4 | nibbles[i + 1]));
  return bytes;
}

// The same seed gives the same bytes in each run. The top byte is taken because the low bits of
// such a generator repeat after short periods.
std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 24);
  }
  return v;
}

// The chip clamps its predictor: an encoder that lets its own wrap instead loses track of
// what a player hears after the first overshoot, for the rest of the voice.
TEST(AdpcmEncoder, ItsPredictorIsTheDecodersOnLoudMaterial) {
  std::vector<uint8_t> loud_then_silent(600, 0x7F);
  loud_then_silent.resize(4000, 0);
  std::vector<uint8_t> square;
  square.reserve(4000);
  // 40 samples at +127, then 40 at -128, so the predictor is driven from one limit towards the
  // other.
  for (int i = 0; i < 4000; ++i) square.push_back((i / 40) % 2 ? 0x80 : 0x7F);
  struct Case {
    const char* what;
    std::vector<uint8_t> samples;
  } cases[] = {{"600 x +127, then silence", loud_then_silent},
               {"full-scale square", square},
               {"full-scale noise", noise(4000, 3)}};
  for (const Case& c : cases) {
    Traces t = encode_and_decode(c.samples);
    for (size_t i = 0; i < c.samples.size(); ++i) {
      ASSERT_GE(t.encoder[i], -32768) << c.what << " at " << i;
      ASSERT_LE(t.encoder[i], 32767) << c.what << " at " << i;
      ASSERT_EQ(t.encoder[i], t.decoder[i]) << c.what << " at " << i;
    }
    std::vector<uint8_t> block(c.samples.size() / 2);
    reset_adpcm_state();
    adpcm_reset(16540, 16540);
    // The block call must give the same bytes as the sample-by-sample run, clamping included.
    adpcm_encode_block(c.samples.data(), uint32_t(c.samples.size()), block.data());
    EXPECT_EQ(block, t.adpcm) << c.what;
  }
  // The silence after the loud passage decodes to silence, not to a lasting offset.
  Traces t = encode_and_decode(loud_then_silent);
  // The predictor gets 400 samples of silence to settle. It goes on swinging around zero, and a
  // small negative value such as -15 has 0xFF as its upper byte, so -1 counts as silence as well.
  for (size_t i = 1000; i < loud_then_silent.size(); ++i) {
    int8_t heard = int8_t(uint16_t(t.decoder[i]) >> 8);
    ASSERT_TRUE(heard == 0 || heard == -1) << i << ": " << int(heard);
  }
}

TEST(AdpcmEncoder, AVoiceThatNeverOvershootsEncodesAsBefore) {
  std::vector<uint8_t> sine(6000);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = uint8_t(int8_t(std::lround(100 * std::sin(double(i) * 2 * M_PI / 53))));
  std::vector<uint8_t> quiet_noise = noise(6000, 8);
  // A quarter of full scale, -32 to 31, leaves room for the predictor to overshoot without
  // reaching 16 bits.
  for (auto& b : quiet_noise) b = uint8_t(int8_t(b) / 4);
  for (const auto& samples : {sine, quiet_noise}) {
    // Starts as true, so the check below passes only if wrapping_encoder has cleared it.
    bool wrapped = true;
    std::vector<uint8_t> before = wrapping_encoder(samples, &wrapped);
    ASSERT_FALSE(wrapped) << "the case must stay within range for the old encoder";
    EXPECT_EQ(encode_and_decode(samples).adpcm, before);
  }
  // And the reference is the old encoder: on an overshooting voice the two differ.
  std::vector<uint8_t> loud(2000, 0);
  std::fill(loud.begin(), loud.begin() + 600, uint8_t(0x7F));
  bool wrapped = false;
  // The loud start drives the wrapping predictor over the upper limit, where it jumps to the
  // negative side and its nibbles part from those of the clamped one.
  std::vector<uint8_t> old = wrapping_encoder(loud, &wrapped);
  EXPECT_TRUE(wrapped);
  EXPECT_TRUE(encode_and_decode(loud).adpcm != old);
}

}  // namespace
