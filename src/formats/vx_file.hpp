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
#include "tracks/track_store.hpp"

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

// The most a directory holds: an entry for each of kMaxTracks tracks.
constexpr size_t kVxMaxDirectoryBytes = size_t(kMaxTracks) * TrackEntry::kBytes;

// What the reader makes of a VX file whose header and directory it takes.
struct VxContents {
  VxHeader header;
  uint32_t data_at = 0;          // the data area's first byte in the file, where offsets count from
  uint64_t data_area_bytes = 0;  // what the file holds after the directory
  uint64_t missing_bytes = 0;    // of the tracks' bytes, those past the file's end (read as silence)
  bool read_whole = true;        // every header byte asked for came (false: the file ended meanwhile)
};
// Whether the reader takes the entry: 1 or 2 channels, 8 or 16 bits, a rate of the table.
[[nodiscard]] bool valid_track_entry(const TrackEntry& entry);
// How many of a track's bytes a data area of so many bytes holds.
[[nodiscard]] uint32_t bytes_present(const TrackEntry& entry, uint64_t data_area_bytes);
// 0 when the reader loads the file open on `file` (at its start), else its code, known
// before the open document is given up: 18 a size DOS cannot measure, a failed read or a
// track 0 the work area cannot hold; 3 no room for the header or the directory, or far more
// missing bytes than the work area holds; the header's codes; 4 an entry of no format; 6
// tracks that need more than the free space. The directory goes to `directory`, which
// holds kVxMaxDirectoryBytes.
[[nodiscard]] ErrorCode check_vx_file(uint16_t file, const char* name, uint8_t* directory,
                                      VxContents* contents);

// Replaces the document by the file's tracks; on success track 0 is current. A file that
// fails its checks (also one whose track 0 does not fit the work area: 18) leaves the open
// document as it was.
ErrorCode read_vx_file(const char* name);
// Writes the whole document; the current track stays current and is reloaded.
ErrorCode write_vx_file(const char* name);

void reset_vx_state();
