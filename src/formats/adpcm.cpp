#include "formats/adpcm.hpp"

#include <cstdint>

AdpcmState adpcm_state;

namespace {

inline uint16_t next_step(uint16_t step, uint8_t magnitude) {
  uint32_t s = (uint32_t(step) * kAdpcmStepFactors[magnitude]) >> 6;
  if (s < AdpcmState::kMinStep) s = AdpcmState::kMinStep;
  if (s > AdpcmState::kMaxStep) s = AdpcmState::kMaxStep;
  return uint16_t(s);
}

inline void advance_nibble(uint16_t* position) {
  adpcm_state.phase ^= 1;
  if (adpcm_state.phase == 0) ++*position;
}

}  // namespace

void adpcm_reset(uint16_t source_rate, uint16_t target_rate) {
  AdpcmState& s = adpcm_state;
  s.step = AdpcmState::kMinStep;
  s.predictor = 0;
  s.phase = 0;
  s.source_rate = source_rate;
  s.target_rate = target_rate;
  s.rate_difference = int16_t(target_rate - source_rate);
  s.accumulator = target_rate >= source_rate ? 0 : target_rate;
  s.held_sample = 0;
  s.repeat = false;
}

int16_t adpcm_decode_nibble(uint8_t nibble) {
  AdpcmState& s = adpcm_state;
  uint8_t m = nibble & 7;
  int32_t delta = int32_t(((2 * m + 1) * uint32_t(s.step)) >> 3);
  int32_t p = (nibble & 8) ? s.predictor - delta : s.predictor + delta;
  if (p > 32767) p = 32767;
  if (p < -32768) p = -32768;
  s.predictor = p;
  s.step = next_step(s.step, m);
  return int16_t(p);
}

uint8_t adpcm_encode_sample(int16_t x) {
  AdpcmState& s = adpcm_state;
  int16_t predictor = int16_t(uint16_t(s.predictor));
  uint8_t sign;
  uint16_t magnitude;
  if (x < predictor) {
    sign = 8;
    magnitude = uint16_t(predictor - x);
  } else {
    sign = 0;
    magnitude = uint16_t(x - predictor);
  }
  uint16_t divisor = uint16_t(s.step >> 2);
  uint16_t m = uint16_t(magnitude / divisor);
  if (m > 7) m = 7;
  uint16_t delta = uint16_t(((2 * m + 1) * uint32_t(s.step)) >> 3);
  uint16_t p = sign ? uint16_t(uint16_t(predictor) - delta) : uint16_t(uint16_t(predictor) + delta);
  s.predictor = int16_t(p);
  s.step = next_step(s.step, uint8_t(m));
  return uint8_t(sign | m);
}

void adpcm_encode_block(const uint8_t* source, uint32_t count, uint8_t* destination) {
  for (uint32_t k = 0; k < count / 2; ++k) {
    uint8_t high = adpcm_encode_sample(expand_sample8(source[2 * k]));
    uint8_t low = adpcm_encode_sample(expand_sample8(source[2 * k + 1]));
    destination[k] = uint8_t((high << 4) | low);
  }
}

int8_t adpcm_decode_resampled(const uint8_t* data, uint16_t* position) {
  int8_t out = 0;
  adpcm_decode_resampled_within(data, position, UINT32_MAX, &out);
  return out;
}

bool adpcm_decode_resampled_within(const uint8_t* data, uint16_t* position, uint32_t end, int8_t* result) {
  AdpcmState& s = adpcm_state;
  const uint16_t source = s.source_rate, target = s.target_rate;
  for (;;) {
    if (!s.repeat) {
      if (*position >= end) return false;
      uint8_t byte = data[*position];
      uint8_t nibble = s.phase == 0 ? uint8_t(byte >> 4) : uint8_t(byte & 0x0F);
      int16_t p = adpcm_decode_nibble(nibble);
      s.held_sample = int8_t(uint16_t(p) >> 8);
    }
    *result = s.held_sample;
    if (target == source) {
      advance_nibble(position);
      return true;
    }
    if (target > source) {
      s.repeat = true;
      if (s.accumulator < source) {
        s.accumulator = uint16_t(s.accumulator + (target - source));
      } else {
        s.accumulator = uint16_t(s.accumulator - source);
      }
      if (s.accumulator >= source) return true;
      s.repeat = false;
      advance_nibble(position);
      return true;
    }
    advance_nibble(position);
    if (s.accumulator < target) {
      s.accumulator = uint16_t(s.accumulator + (source - target));
      return true;
    }
    s.accumulator = uint16_t(s.accumulator - target);
  }
}

uint32_t resample_copy(const uint8_t* source, uint32_t count, uint16_t source_rate, uint16_t target_rate,
                       uint8_t* destination) {
  uint32_t out = 0;
  uint32_t acc = 0;
  uint32_t inc = target_rate >= source_rate ? uint32_t(target_rate - source_rate) : uint32_t(source_rate - target_rate);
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
