// The YM2608 ADPCM-B codec of PVI voice banks: a step size adapted by a table of eight
// factors and a predictor moved by odd multiples of step / 8, with an encoder, a decoder
// that converts the rate while it decodes, and a byte-level rate converter.
//
// Each ADPCM byte holds two samples, the earlier one in the high nibble. The program's side
// is 8-bit signed samples; the encoder sees a sample s as the 16-bit value with both bytes s.
#pragma once

#include <cstdint>

struct AdpcmState {
  static constexpr uint16_t kMinStep = 127, kMaxStep = 24576;

  uint16_t step = kMinStep;
  int32_t predictor = 0;  // -32768..32767, clamped in both directions as the chip does
  uint8_t phase = 0;      // 0 = high nibble next, 1 = low nibble next
  uint16_t source_rate = 0, target_rate = 0;
  uint16_t accumulator = 0;
  int8_t held_sample = 0;
  bool repeat = false;  // the next decoder call repeats the held sample
};

// Step factors in 64ths, by the nibble's magnitude (nibble AND 7).
constexpr uint8_t kAdpcmStepFactors[8] = {57, 57, 57, 57, 77, 102, 128, 153};

extern AdpcmState adpcm_state;

void adpcm_reset(uint16_t source_rate, uint16_t target_rate);
// The new predictor.
int16_t adpcm_decode_nibble(uint8_t nibble);
uint8_t adpcm_encode_sample(int16_t sample);
// n div 2 ADPCM bytes from n 8-bit signed samples (an odd last sample is not encoded).
void adpcm_encode_block(const uint8_t* source, uint32_t count, uint8_t* destination);
// One 8-bit sample at the target rate from the nibble at data[position]; advances position.
int8_t adpcm_decode_resampled(const uint8_t* data, uint16_t* position);
// The same, but false (and nothing decoded) when the next nibble would lie at or past
// data[end]: a dropped sample at the end of a piece then continues with the next piece.
bool adpcm_decode_resampled_within(const uint8_t* data, uint16_t* position, uint32_t end, int8_t* sample);
// The same call repeated: up to `room` samples into out, until the nibbles before data[end]
// are used up. The number of samples written.
uint32_t adpcm_decode_piece(const uint8_t* data, uint16_t* position, uint32_t end, uint8_t* out,
                            uint32_t room);
// Drops or repeats single bytes (ratios 1/2 .. 2): the number of bytes written.
uint32_t resample_copy(const uint8_t* source, uint32_t count, uint16_t source_rate, uint16_t target_rate,
                       uint8_t* destination);

inline int16_t expand_sample8(uint8_t s) { return int16_t(uint16_t((s << 8) | s)); }

void reset_adpcm_state();
