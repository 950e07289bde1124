#include "formats/adpcm.hpp"

#include <cstdint>

AdpcmState adpcm_state;

namespace {

inline uint16_t next_step(uint16_t step, uint8_t magnitude) {
  uint32_t s = (uint32_t(step) * kAdpcmStepFactors[magnitude]) >> 6;
  s = s < AdpcmState::kMinStep ? AdpcmState::kMinStep : s;
  s = s > AdpcmState::kMaxStep ? AdpcmState::kMaxStep : s;
  return uint16_t(s);
}

inline void advance_nibble(AdpcmState& s, uint16_t* position) {
  s.phase ^= 1;
  if (s.phase == 0) ++*position;
}

// Both directions are written without data-dependent branches: on sound (and worse, on
// noise) the sign and size of each nibble are unpredictable.

// Moves the predictor by the nibble's odd multiple of step / 8, clamped as the chip clamps
// it, and adapts the step: the whole of decoding, and the end of encoding.
inline int32_t apply_nibble(AdpcmState& s, uint32_t magnitude, uint32_t sign_bit) {
  int32_t delta = int32_t(((2 * magnitude + 1) * uint32_t(s.step)) >> 3);
  int32_t negative = -int32_t(sign_bit);  // all ones for a set sign bit
  int32_t p = s.predictor + ((delta ^ negative) - negative);
  p = p > 32767 ? 32767 : p;
  p = p < -32768 ? -32768 : p;
  s.predictor = p;
  s.step = next_step(s.step, uint8_t(magnitude));
  return p;
}

inline int32_t decode(AdpcmState& s, uint8_t nibble) {
  return apply_nibble(s, nibble & 7u, (nibble >> 3) & 1u);
}

inline uint8_t encode(AdpcmState& s, int16_t x) {
  int32_t difference = int32_t(x) - s.predictor;
  uint32_t sign = difference < 0 ? 8 : 0;
  uint32_t magnitude = uint32_t(difference < 0 ? -difference : difference);  // 0..65535
  // magnitude div (step >> 2), at most 7, is how many of d, 2d .. 7d it reaches: seven
  // independent comparisons instead of a divide.
  uint32_t d = s.step >> 2;
  uint32_t m = (magnitude >= d) + (magnitude >= 2 * d) + (magnitude >= 3 * d) + (magnitude >= 4 * d) +
               (magnitude >= 5 * d) + (magnitude >= 6 * d) + (magnitude >= 7 * d);
  // The predictor is clamped as the decoder (and the chip) clamps it: were it to wrap, one
  // overshoot past full scale would leave the two apart for the rest of the voice.
  apply_nibble(s, m, sign >> 3);
  return uint8_t(sign | m);
}

}  // namespace

void adpcm_reset(uint16_t source_rate, uint16_t target_rate) {
  AdpcmState& s = adpcm_state;
  s.step = AdpcmState::kMinStep;
  s.predictor = 0;
  s.phase = 0;
  s.source_rate = source_rate;
  s.target_rate = target_rate;
  s.accumulator = target_rate >= source_rate ? 0 : target_rate;
  s.held_sample = 0;
  s.repeat = false;
}

int16_t adpcm_decode_nibble(uint8_t nibble) { return int16_t(decode(adpcm_state, nibble)); }

uint8_t adpcm_encode_sample(int16_t x) { return encode(adpcm_state, x); }

void adpcm_encode_block(const uint8_t* source, uint32_t count, uint8_t* destination) {
  AdpcmState s = adpcm_state;  // a local copy: the buffers cannot alias it
  for (uint32_t k = 0; k < count / 2; ++k) {
    uint8_t high = encode(s, expand_sample8(source[2 * k]));
    uint8_t low = encode(s, expand_sample8(source[2 * k + 1]));
    destination[k] = uint8_t((high << 4) | low);
  }
  adpcm_state = s;
}

int8_t adpcm_decode_resampled(const uint8_t* data, uint16_t* position) {
  int8_t out = 0;
  adpcm_decode_resampled_within(data, position, UINT32_MAX, &out);
  return out;
}

bool adpcm_decode_resampled_within(const uint8_t* data, uint16_t* position, uint32_t end, int8_t* result) {
  uint32_t n = adpcm_decode_piece(data, position, end, reinterpret_cast<uint8_t*>(result), 1);
  return n == 1;
}

// One function on the load's hot path: the whole-byte fast path and the nibble path share the
// predictor's local copy.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
uint32_t adpcm_decode_piece(const uint8_t* data, uint16_t* position, uint32_t end, uint8_t* out,
                            uint32_t room) {
  AdpcmState s = adpcm_state;  // a local copy: the buffers cannot alias it
  const uint16_t source = s.source_rate, target = s.target_rate;
  uint16_t at = *position;
  uint32_t written = 0;
  // Whole bytes at a time while nothing is pending and the output has room for everything
  // one byte can give (each nibble at most target / source + 1 samples).
  const uint32_t most_per_byte = source ? 2 * (uint32_t(target) / source + 1) : UINT32_MAX;
  if (source != 0) {
    while (!s.repeat && s.phase == 0 && at < end && room - written >= most_per_byte) {
      const uint8_t byte = data[at++];
      const uint8_t nibbles[2] = {uint8_t(byte >> 4), uint8_t(byte & 0x0F)};
      for (uint8_t nibble : nibbles) {
        int8_t sample = int8_t(uint16_t(decode(s, nibble)) >> 8);
        if (target == source) {
          out[written++] = uint8_t(sample);
        } else if (target > source) {
          out[written++] = uint8_t(sample);
          s.accumulator = s.accumulator < source ? uint16_t(s.accumulator + (target - source))
                                                 : uint16_t(s.accumulator - source);
          while (s.accumulator >= source) {  // the repeats the single-sample calls would give
            out[written++] = uint8_t(sample);
            s.accumulator = uint16_t(s.accumulator - source);
          }
        } else if (s.accumulator < target) {
          s.accumulator = uint16_t(s.accumulator + (source - target));
          out[written++] = uint8_t(sample);
        } else {
          s.accumulator = uint16_t(s.accumulator - target);  // dropped
        }
        s.held_sample = sample;
      }
    }
  }
  while (written < room) {
    if (!s.repeat) {
      if (at >= end) break;
      uint8_t byte = data[at];
      uint8_t nibble = s.phase == 0 ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
      s.held_sample = int8_t(uint16_t(decode(s, nibble)) >> 8);
    }
    if (target == source) {
      advance_nibble(s, &at);
      out[written++] = uint8_t(s.held_sample);
      continue;
    }
    if (target > source) {
      s.repeat = true;
      if (s.accumulator < source) {
        s.accumulator = uint16_t(s.accumulator + (target - source));
      } else {
        s.accumulator = uint16_t(s.accumulator - source);
      }
      if (s.accumulator < source) {
        s.repeat = false;
        advance_nibble(s, &at);
      }
      out[written++] = uint8_t(s.held_sample);
      continue;
    }
    advance_nibble(s, &at);
    if (s.accumulator < target) {
      s.accumulator = uint16_t(s.accumulator + (source - target));
      out[written++] = uint8_t(s.held_sample);
      continue;
    }
    s.accumulator = uint16_t(s.accumulator - target);  // dropped: on to the next nibble
  }
  *position = at;
  adpcm_state = s;
  return written;
}

uint32_t resample_copy(const uint8_t* source, uint32_t count, uint16_t source_rate, uint16_t target_rate,
                       uint8_t* destination) {
  uint32_t out = 0;
  uint32_t acc = 0;
  uint32_t inc =
      target_rate >= source_rate ? uint32_t(target_rate - source_rate) : uint32_t(source_rate - target_rate);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t b = source[i];
    acc += inc;
    if (acc < source_rate) {
      destination[out++] = b;
    } else {
      acc -= source_rate;
      if (target_rate >= source_rate) {
        destination[out++] = b;
        destination[out++] = b;
      }
    }
  }
  return out;
}

void reset_adpcm_state() { adpcm_state = AdpcmState{}; }
