// PC8 and PHL files: bare samples with no header, 8-bit (PC8) or 16-bit (PHL), in the
// work area's own encoding, so they move without conversion. One file is one track.
#pragma once

#include <cstdint>

#include "core/messages.hpp"
#include "core/options.hpp"

// The files say no rate: every PC8 or PHL track is 16540 Hz.
constexpr RateIndex kRawRateIndex = 3;

// 0 when the reader loads a file of `size` bytes (as dos_file_size gave it), else 18: more
// than the work area holds, or a file DOS cannot measure.
[[nodiscard]] ErrorCode check_raw_size(uint32_t size);

// Loads the file into the current track (mono, 16540 Hz, the given width).
ErrorCode read_raw_file(const char* name, uint8_t bits);
// Writes the current track's bytes [start, end).
ErrorCode write_raw_file(const char* name, uint8_t bits, uint32_t start, uint32_t end);
