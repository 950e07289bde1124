// The track store: the table of tracks, one temporary file of samples per track, and the
// EMS work area that holds the current track (and a large cut-buffer block at its top).
// Transfers between files and the work area go through a buffer of a few pages at a time,
// the work area's side in walks over its pages in place, so a track of any size moves with a
// fixed amount of memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/messages.hpp"
#include "core/options.hpp"

constexpr uint16_t kMaxTracks = 990;
constexpr uint16_t kTrackTableEntries = 1200;
constexpr uint16_t kTrackTableParagraphs = 1500;  // 24000 bytes
constexpr uint16_t kCutBufferParagraphs = 4096;   // 64 KB
constexpr uint32_t kCutBufferSmallBytes = 65536;
constexpr uint32_t kWorkPageBytes = 16384;
constexpr uint32_t kWorkPageMask = kWorkPageBytes - 1;
constexpr int kWorkPageShift = 14;
constexpr int kStartDirectoryBytes = 70;
constexpr int kTrackPathBytes = 90;
constexpr int kTrackNameBytes = 8;

// Hz of each RateIndex.
constexpr uint16_t kRateTable[8] = {44100, 33080, 22050, 16540, 11030, 8270, 5520, 4130};
constexpr RateIndex kRateCount = 8;

// One track: the same 20 bytes in the same order are an entry of a VX file's directory.
//   0  data_offset (32)   4  length (32)   8  channels   9  bits   10  rate_index
//   11 reserved           12 name (8 bytes, zero-filled, no terminator when full)
struct TrackEntry {
  static constexpr size_t kBytes = 20;
  static constexpr size_t kDataOffsetAt = 0, kLengthAt = 4, kChannelsAt = 8, kBitsAt = 9, kRateAt = 10,
                          kReservedAt = 11, kNameAt = 12;

  uint32_t data_offset = 0;
  uint32_t length = 0;
  uint8_t channels = 1;
  uint8_t bits = 8;
  RateIndex rate_index = 3;
  uint8_t reserved = 0;
  char name[kTrackNameBytes] = {};
};
static_assert(sizeof(TrackEntry) == TrackEntry::kBytes);

void encode_track_entry(const TrackEntry& entry, uint8_t* bytes);
TrackEntry decode_track_entry(const uint8_t* bytes);
// The name from `text` up to its first "." or NUL, at most 8 bytes, zero-filled; a
// double-byte character that would not fit whole is left out.
void set_track_name(TrackEntry& entry, const char* text);

// The cut buffer's one instance: blocks below 64 KB in the small store, larger ones in the
// topmost pages of the work area.
struct CutBuffer {
  int32_t length = 0;              // 0 = empty
  uint8_t* small_store = nullptr;  // 65536 bytes of conventional memory
  uint32_t ems_address = 0;        // start of a large block inside the work area
};

extern TrackEntry* track_table;  // kTrackTableEntries entries in conventional memory
extern uint16_t track_count;
extern uint16_t work_pages;
extern uint16_t work_handle;
extern uint8_t* ems_window0;  // EMS physical page 0 (16 KB)
extern uint8_t* ems_window1;  // EMS physical page 1, right after page 0
extern char start_directory[kStartDirectoryBytes];
extern CutBuffer cut_buffer;

inline uint32_t work_area_bytes() { return uint32_t(work_pages) * kWorkPageBytes; }

// What start-up sets up for the store, in its order; the first step that failed.
enum class StoreSetupFailure : uint8_t {
  none,
  cut_buffer_memory,
  track_table_memory,
  no_ems,
  no_ems_pages,
  ems_allocation
};
// The cut buffer's small store, the track table, EMS detection and every free page as the
// work area (start-up steps 2 to 6).
StoreSetupFailure allocate_track_store();
// start_directory from the current drive and directory (start-up step 13).
void record_start_directory();
// Gives the work area's pages back (shut-down).
void release_work_area();

// The results of the transfers below (their callers turn a failure into their own code).
constexpr int kTransferDone = 0, kTransferFailed = -1;
// What copy_file_bytes gives when it was the read, not the write, that failed.
constexpr int kTransferReadFailed = -2;
// What read_beside_current_track gives when the work area has no room beside the track.
constexpr int kTransferNoRoom = -3;

// Writes the current track into its file: 0, 6 or 9.
ErrorCode store_track(uint16_t index);
// The same, but free when the file already holds the track (work_area_stored below): then
// only its first byte is written again in place, so that a disk that would refuse the store
// (write-protected) still gives 6.
ErrorCode store_track_unless_stored(uint16_t index);

// What a VX save needs of the current track's file, which the save writes from the work
// area: the file is there and its disk takes writes. When it is there already it is left as
// it is, older than the work area as after an edit (only a write of no bytes at its end finds
// a write-protected disk); when it is not, the track is stored, so that it is there
// afterwards. 0, 6 or 9.
ErrorCode keep_track_file(uint16_t index);

// "Stored and unchanged since": the current track's file holds exactly the work area's
// `length` bytes of the current track, so a store would write the same bytes again and a
// read that fails midway can bring the track back from that file.
//   Set by:     a store of the current track that succeeded; a read of the track's whole
//               file into the work area (a selection, or the reload after a load that
//               failed); a VX load that wrote track 0 into its file and the work area in one
//               pass.
//   Cleared by: whatever else writes work-area bytes below the track's end or changes which
//               track is current or how long it is: every edit command (cut, copy, paste,
//               mix-paste, erase, discard, gains, fade, format changes), a recording, a read
//               into the work area, the work area's first pages used as a buffer, a new or
//               cleared track, the track files deleted, renamed or replaced, a store that
//               failed.
// It names the track and its length as well, so a change of either that missed the clearing
// still reads as "not stored".
bool work_area_stored();
void mark_work_area_stored();
void mark_work_area_changed();
// A whole-document load writes the new tracks' files under staged names (the track index
// plus this) and adopts them only when it has them all, so a load that fails midway leaves
// the open document as it was.
constexpr uint16_t kStagedTrackBase = 5000;
// Deletes the staged files of tracks 0 .. count - 1.
void discard_staged_tracks(uint16_t count);
// The staged files of tracks 0 .. count - 1 take the track files' names, the old files of
// 0 .. track_count - 1 deleted first: true, or false when a rename failed.
bool adopt_staged_tracks(uint16_t count);
void delete_track_files();
// The track file's path in a shared buffer that the next call overwrites.
const char* track_file_name(uint16_t index);
// value mod 10000 as four decimal digits at buffer[position .. position + 3].
void put_decimal4(char* buffer, uint16_t position, uint16_t value);
// Copies count bytes through the work area's first page: 0, or -1 when a read or a write
// failed. A source that ends early gives zero bytes for the rest.
int copy_file_data(uint16_t destination, uint16_t source, uint32_t count, const char* name = "");
// The same through the caller's buffer, leaving the work area alone; kTransferReadFailed
// when the read failed.
int copy_file_bytes(uint16_t destination, uint16_t source, uint32_t count, uint8_t* buffer,
                    uint16_t buffer_bytes, const char* name = "");
// A change of encoding applied to each page on its way between a file and the work area,
// through a bounce buffer of one page, so that the work area never holds the file's
// encoding: `apply` (to, from, count, bits) with to and from apart, from an even address.
struct PageConversion {
  void (*apply)(uint8_t* to, const uint8_t* from, uint32_t count, uint8_t bits) = nullptr;
  uint8_t bits = 0;
};
// Writes work-area bytes [start, end) at the file's position: 0, or -1 when a write failed.
int write_work_range(uint16_t file, uint32_t start, uint32_t end, const char* name = "",
                     PageConversion conversion = {});
// Reads count bytes into work-area addresses 0 .. count - 1: 0, or -1 when the count does
// not fit the work area (nothing is read) or a read failed. Bytes past a file that ends
// early read as zero; *bytes_read (when given) receives how many the file gave.
int read_into_work_area(uint16_t file, uint32_t count, const char* name = "", uint32_t* bytes_read = nullptr,
                        PageConversion conversion = {});
// The same, but the current track's bytes stay whole until the read has succeeded: the file
// goes into the free pages past the track (below a large cut-buffer block), and only then
// down to address 0. So a read that fails midway leaves the current track as it was, without
// a copy of it written anywhere. kTransferNoRoom (nothing read) when those pages cannot take
// count bytes.
int read_beside_current_track(uint16_t file, uint32_t count, const char* name = "",
                              uint32_t* bytes_read = nullptr, PageConversion conversion = {});
// Reads count bytes into work-area addresses 0 .. count - 1, the first `present` of them
// from `source` and silence for the rest (also for any a source that ends early does not
// give), and writes every page to `destination` as it goes: one pass that fills the work
// area and a track file alike. 0, kTransferReadFailed, or -1 when a write failed or the
// count does not fit the work area (nothing is read then).
int read_into_work_area_and_file(uint16_t source, uint16_t destination, uint32_t present, uint32_t count,
                                 const char* name = "");
// Writes count zero bytes through the caller's buffer: 0, or -1 when a write failed.
int write_zero_bytes(uint16_t file, uint32_t count, uint8_t* buffer, uint16_t buffer_bytes,
                     const char* name = "");
// Work-area addresses 0 .. count - 1 now hold other data: a large cut-buffer block that
// starts below count is gone (emptied).
void discard_cut_buffer_under(uint32_t count);

void reset_track_store_state();
