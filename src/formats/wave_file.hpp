// RIFF WAVE files with uncompressed PCM, 8 or 16 bits, mono or stereo, at the rates of the
// rate table (and 11025, taken as 11030). The format chunk must come first and "data" right
// after it. WAVE samples (8-bit unsigned, 16-bit little-endian) are converted to and from
// the work area's encoding page by page on their way, so the work area never holds them.
//
//   0 "RIFF"  4 RIFF size  8 "WAVEfmt "  16 format size (16)  20 tag (1)  22 channels
//   24 rate  28 bytes per second  32 block size  34 bits  36 "data"  40 data size  44 samples
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/messages.hpp"
#include "tracks/track_store.hpp"

// What the reader takes from the first 36 bytes (the format tag, the RIFF size, the bytes
// per second and the block size are not looked at).
struct WaveHeader {
  static constexpr size_t kBytes = 44;
  static constexpr size_t kFixedReadBytes = 36;  // read at once: up to the format's end
  static constexpr uint32_t kFormatBytes = 16;
  static constexpr uint32_t kRate11025 = 11025;
  static constexpr size_t kRiffAt = 0, kRiffSizeAt = 4, kWaveFmtAt = 8, kFormatSizeAt = 16, kTagAt = 20,
                          kChannelsAt = 22, kRateAt = 24, kBytesPerSecondAt = 28, kBlockAt = 32, kBitsAt = 34,
                          kDataIdAt = 36, kDataSizeAt = 40;

  bool tagged = false;  // "RIFF" and "WAVEfmt " where they belong
  uint32_t format_bytes = kFormatBytes;
  uint16_t channels = 1;
  uint32_t rate_hz = 0;
  uint16_t bits = 8;

  // Where the "data" chunk must start: right after the format chunk.
  uint64_t data_chunk_at() const {
    return kFixedReadBytes + (format_bytes > kFormatBytes ? format_bytes - kFormatBytes : 0);
  }
};

// The 44 bytes the writer puts down for `data_bytes` of the given format.
void encode_wave_header(uint16_t channels, uint16_t bits, uint32_t rate_hz, uint32_t data_bytes,
                        uint8_t* bytes);
// The first kFixedReadBytes bytes of a file.
WaveHeader decode_wave_header(const uint8_t* bytes);
// 0 when the header may be loaded, else its code: 16 not tagged as WAVE, 4 channels or bits,
// 17 a rate of no table entry.
ErrorCode check_wave_header(const WaveHeader& header);

// What the reader makes of a file whose header and data chunk it takes.
struct WaveData {
  TrackEntry track;         // as the reader fills it in, but for the name (the file's)
  uint32_t samples_at = 0;  // the first sample's byte in the file
  uint32_t present = 0;     // of the track's bytes (the data chunk's size), those the file holds
  bool read_whole = true;   // every header byte asked for came (false: the file ended meanwhile)
};
// 0 when the reader loads the file open on `file` (at its start), else its code: 18 a size
// DOS cannot measure or a read that failed, 16 not tagged as WAVE, no "data" chunk right
// after the format chunk or a file that ends before it, 4 or 17 the header's, 8 more
// samples than the work area holds. Only the header and the data chunk's head are read.
[[nodiscard]] ErrorCode check_wave_file(uint16_t file, const char* name, WaveData* data);

// Loads the file into the current track; the other tracks are untouched.
ErrorCode read_wave_file(const char* name);
// Writes the current track's bytes [start, end) as a new file.
ErrorCode write_wave_file(const char* name, uint32_t start, uint32_t end);
