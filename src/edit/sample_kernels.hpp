// The kernels that read or change the current track's samples, page by page through the
// first EMS window: encoding conversion for WAVE data, silencing, scaling by a gain factor
// (128 = unity) and saturating mixing.
//
// Samples in the work area (the SampleEncoding): 8-bit signed, or 16-bit signed with the
// high byte first; stereo frames hold the left sample first.
#pragma once

#include <cstdint>

struct SplitAddress {
  uint16_t page;    // address >> 14
  uint16_t offset;  // address & 0x3FFF
};

constexpr uint16_t kUnityGain = 128;

SplitAddress split_address(uint32_t address);
// Toggles 8-bit unsigned <-> signed (adds 0x80) or swaps the bytes of each 16-bit word,
// over every page the length touches, whole pages at a time.
void convert_sample_encoding(uint32_t length_bytes, uint8_t bits);
// The same over n bytes of `from` into `to` (the same bytes, or apart from them); the odd
// last byte of 16-bit data is copied as it is.
void convert_encoding_bytes(uint8_t* to, const uint8_t* from, uint32_t n, uint8_t bits);
void clear_samples(uint32_t start, uint32_t end);
// Every sample of [start, end) times factor / 128, rounded toward minus infinity, clipped.
void scale_samples(uint32_t start, uint32_t end, uint8_t bits, uint16_t factor);
void scale_sample(uint8_t* sample, uint8_t bits, uint16_t factor);
// The fade: frame i of the `frames` frames from `start` scaled by
// from + trunc((to - from) x i / frames), as a 16-bit factor, on every sample of it; only
// whole samples below `limit` change.
void fade_samples(uint32_t start, uint32_t frames, uint8_t frame_bytes, uint8_t bits, int16_t from,
                  int16_t to, uint32_t limit);
// Adds a buffer's samples into the work area from `destination` on, with saturation; the
// count is rounded down to an even number of bytes.
void mix_samples(uint32_t destination, const uint8_t* source, uint16_t count_bytes, uint8_t bits);
// The same for exactly `count_bytes` bytes (whole samples: even for 16 bits), not rounded.
void mix_sample_bytes(uint32_t destination, const uint8_t* source, uint16_t count_bytes, uint8_t bits);
