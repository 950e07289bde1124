// The program's own document: every track with its entry, in one file.
//
//   0  "VX"   2  version "!"   3  reserved   4  track count (16, 1..990)   6  reserved (16)
//   8  total length (32)   12  reserved (32)
//   16 directory: one 20-byte TrackEntry per track, data_offset counted from the data area
//   16 + 20 x count: the data area, the tracks' samples as they are in the work area
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/messages.hpp"

struct VxHeader {
  static constexpr size_t kBytes = 16;
  static constexpr uint8_t kVersion = '!';

  uint8_t magic[2] = {'V', 'X'};
  uint8_t version = kVersion;
  uint8_t reserved3 = 0;
  uint16_t track_count = 0;
  uint16_t reserved6 = 0;
  uint32_t total_length = 0;
  uint32_t reserved12 = 0;
};
static_assert(sizeof(VxHeader) == VxHeader::kBytes);

void encode_vx_header(const VxHeader& header, uint8_t* bytes);
VxHeader decode_vx_header(const uint8_t* bytes);
// 0 when the header may be loaded, else its code: 3 magic, 4 version or no tracks, 5 more
// than 990 tracks.
ErrorCode check_vx_header(const VxHeader& header);

// Replaces the document by the file's tracks; on success track 0 is current. A file that
// fails its checks (also one whose track 0 does not fit the work area: 18) leaves the open
// document as it was.
ErrorCode read_vx_file(const char* name);
// Writes the whole document; the current track stays current and is reloaded.
ErrorCode write_vx_file(const char* name);

void reset_vx_state();
