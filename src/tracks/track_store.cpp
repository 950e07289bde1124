#include "tracks/track_store.hpp"

#include <cstring>
#include <new>

#include "dos/ems_services.hpp"
#include "dos/file_services.hpp"
#include "machine/bytes.hpp"
#include "machine/io.hpp"
#include "machine/sjis.hpp"
#include "tracks/current_track.hpp"

TrackEntry* track_table = nullptr;
uint16_t track_count = 0;
uint16_t work_pages = 0;
uint16_t work_handle = 0;
uint8_t* ems_window0 = nullptr;
uint8_t* ems_window1 = nullptr;
char start_directory[kStartDirectoryBytes];
CutBuffer cut_buffer;

namespace {

constexpr char kTrackFilePattern[] = "~ZQ~0000.TMP";
constexpr uint16_t kDigitsAt = 4;
constexpr uint16_t kNormalAttributes = 0;
constexpr uint8_t kWriteAccess = 1;

char g_track_path[kTrackPathBytes];
// What work_area_stored checks: the flag, and the track and length it was set for.
struct StoredTrack {
  bool valid = false;
  uint16_t index = 0;
  uint32_t length = 0;
} g_stored;
// The bounce buffer of the converting transfers.
uint8_t g_bounce[kWorkPageBytes];

void map_window0(uint16_t logical_page) { ems_map_page(work_handle, logical_page, 0); }

}  // namespace

bool work_area_stored() {
  return g_stored.valid && g_stored.index == current_track && current_track < track_count &&
         g_stored.length == track_table[current_track].length;
}

void mark_work_area_stored() {
  g_stored.valid = current_track < track_count;
  g_stored.index = current_track;
  g_stored.length = g_stored.valid ? track_table[current_track].length : 0;
}

void mark_work_area_changed() { g_stored = StoredTrack{}; }

void encode_track_entry(const TrackEntry& e, uint8_t* b) {
  pc98::put_le32(b + TrackEntry::kDataOffsetAt, e.data_offset);
  pc98::put_le32(b + TrackEntry::kLengthAt, e.length);
  b[TrackEntry::kChannelsAt] = e.channels;
  b[TrackEntry::kBitsAt] = e.bits;
  b[TrackEntry::kRateAt] = e.rate_index;
  b[TrackEntry::kReservedAt] = e.reserved;
  std::memcpy(b + TrackEntry::kNameAt, e.name, kTrackNameBytes);
}

TrackEntry decode_track_entry(const uint8_t* b) {
  TrackEntry e;
  e.data_offset = pc98::get_le32(b + TrackEntry::kDataOffsetAt);
  e.length = pc98::get_le32(b + TrackEntry::kLengthAt);
  e.channels = b[TrackEntry::kChannelsAt];
  e.bits = b[TrackEntry::kBitsAt];
  e.rate_index = b[TrackEntry::kRateAt];
  e.reserved = b[TrackEntry::kReservedAt];
  std::memcpy(e.name, b + TrackEntry::kNameAt, kTrackNameBytes);
  return e;
}

void set_track_name(TrackEntry& entry, const char* text) {
  std::memset(entry.name, 0, kTrackNameBytes);
  std::memcpy(entry.name, text, pc98::sjis_whole_prefix(text, kTrackNameBytes, '.'));
}

StoreSetupFailure allocate_track_store() {
  uint16_t segment = 0;
  if (dos_allocate(kCutBufferParagraphs, &segment) != 0) return StoreSetupFailure::cut_buffer_memory;
  cut_buffer.small_store = pc98::far_pointer(segment, 0, kCutBufferSmallBytes);
  cut_buffer.length = 0;
  if (dos_allocate(kTrackTableParagraphs, &segment) != 0) return StoreSetupFailure::track_table_memory;
  uint8_t* table = pc98::far_pointer(segment, 0, uint32_t(kTrackTableParagraphs) * 16);
  for (uint16_t i = 0; i < kTrackTableEntries; ++i) new (table + i * TrackEntry::kBytes) TrackEntry{};
  track_table = reinterpret_cast<TrackEntry*>(table);
  if (ems_detect(&ems_window0, &ems_window1) != 0) return StoreSetupFailure::no_ems;
  uint16_t pages = ems_free_page_count();
  if (pages == 0) return StoreSetupFailure::no_ems_pages;
  uint16_t handle = ems_allocate(pages);
  if (handle == kEmsFailed) return StoreSetupFailure::ems_allocation;
  work_pages = pages;
  work_handle = handle;
  return StoreSetupFailure::none;
}

void record_start_directory() { get_current_directory(start_directory); }

void release_work_area() {
  if (work_pages == 0) return;
  ems_release(work_handle);
  work_pages = 0;
}

void put_decimal4(char* buffer, uint16_t position, uint16_t value) {
  value = uint16_t(value % 10000);
  for (int i = 3; i >= 0; --i) {
    buffer[position + i] = char('0' + value % 10);
    value = uint16_t(value / 10);
  }
}

const char* track_file_name(uint16_t index) {
  char pattern[sizeof kTrackFilePattern];
  std::memcpy(pattern, kTrackFilePattern, sizeof pattern);
  put_decimal4(pattern, kDigitsAt, index);
  size_t n = strnlen(start_directory, kStartDirectoryBytes - 1);
  std::memcpy(g_track_path, start_directory, n);
  std::memcpy(g_track_path + n, pattern, sizeof pattern);
  return g_track_path;
}

void delete_track_files() {
  mark_work_area_changed();
  for (uint16_t i = 0; i < track_count; ++i) dos_delete_quietly(track_file_name(i));
}

void discard_staged_tracks(uint16_t count) {
  for (uint16_t i = 0; i < count; ++i) dos_delete_quietly(track_file_name(uint16_t(kStagedTrackBase + i)));
}

bool adopt_staged_tracks(uint16_t count) {
  delete_track_files();  // (the stored state goes with them)
  bool ok = true;
  for (uint16_t i = 0; i < count; ++i) {
    char staged[kTrackPathBytes];
    std::strcpy(staged, track_file_name(uint16_t(kStagedTrackBase + i)));
    dos_delete_quietly(track_file_name(i));  // none should be there: the old ones are gone
    if (ok && dos_rename(staged, track_file_name(i)) != 0) ok = false;
    if (!ok) dos_delete_quietly(staged);
  }
  return ok;
}

int read_into_work_area(uint16_t file, uint32_t count, const char* name, uint32_t* bytes_read,
                        PageConversion conversion) {
  if (bytes_read) *bytes_read = 0;
  mark_work_area_changed();
  uint32_t last = count >> kWorkPageShift;
  uint32_t rest = count & kWorkPageMask;
  if (rest == 0 && last != 0) {
    rest = kWorkPageBytes;
    --last;
  }
  if (last >= work_pages) return kTransferFailed;
  for (uint32_t p = 0; p <= last; ++p) {
    map_window0(uint16_t(p));
    uint16_t n = uint16_t(p == last ? rest : kWorkPageBytes);
    uint16_t got = 0;
    uint8_t* into = conversion.apply ? g_bounce : ems_window0;
    if (n != 0 && dos_read(file, into, n, name, &got) != 0) return kTransferFailed;
    if (conversion.apply) conversion.apply(ems_window0, g_bounce, got, conversion.bits);
    // A file that ended early (cut short while it was read): silence, not what the work
    // area held.
    if (got < n) std::memset(ems_window0 + got, 0, n - got);
    if (bytes_read) *bytes_read += got;
  }
  discard_cut_buffer_under(count);
  return kTransferDone;
}

int read_into_work_area_and_file(uint16_t source, uint16_t destination, uint32_t present, uint32_t count,
                                 const char* name) {
  if (count > work_area_bytes()) return kTransferFailed;
  mark_work_area_changed();
  // Two pages a call, through the first two windows (one 32 KB block of the frame): half
  // the DOS calls of one page each.
  constexpr uint32_t kStep = 2 * kWorkPageBytes;
  for (uint32_t at = 0; at < count; at += kStep) {
    uint16_t n = uint16_t(count - at < kStep ? count - at : kStep);
    uint16_t want = uint16_t(at >= present ? 0 : present - at < n ? present - at : n);
    uint16_t got = 0;
    map_window0(uint16_t(at >> kWorkPageShift));
    if (n > kWorkPageBytes) ems_map_page(work_handle, uint16_t((at >> kWorkPageShift) + 1), 1);
    if (want != 0 && dos_read(source, ems_window0, want, name, &got) != 0) return kTransferReadFailed;
    if (got < n) std::memset(ems_window0 + got, 0, n - got);
    if (dos_write(destination, ems_window0, n, name) != 0) return kTransferFailed;
  }
  discard_cut_buffer_under(count);
  return kTransferDone;
}

void discard_cut_buffer_under(uint32_t count) {
  if (cut_buffer.length >= int32_t(kCutBufferSmallBytes) && count > cut_buffer.ems_address)
    cut_buffer.length = 0;
}

int write_work_range(uint16_t file, uint32_t start, uint32_t end, const char* name,
                     PageConversion conversion) {
  uint32_t first_page = start >> kWorkPageShift;
  uint32_t last_page = end >> kWorkPageShift;
  for (uint32_t p = first_page; p <= last_page; ++p) {
    uint32_t from = p == first_page ? (start & kWorkPageMask) : 0;
    uint32_t to = p == last_page ? (end & kWorkPageMask) : kWorkPageBytes;
    if (to <= from) continue;  // end on a page boundary: nothing of this page
    map_window0(uint16_t(p));
    const uint8_t* bytes = ems_window0 + from;
    if (conversion.apply) {
      // From the word's start: a 16-bit sample's two bytes are exchanged together.
      uint32_t even_from = from & ~uint32_t(1), even_to = (to + 1) & ~uint32_t(1);
      conversion.apply(g_bounce, ems_window0 + even_from, even_to - even_from, conversion.bits);
      bytes = g_bounce + (from - even_from);
    }
    if (dos_write(file, bytes, uint16_t(to - from), name) != 0) return kTransferFailed;
  }
  return kTransferDone;
}

int copy_file_bytes(uint16_t destination, uint16_t source, uint32_t count, uint8_t* buffer,
                    uint16_t buffer_bytes, const char* name) {
  // The machine copies what it can in the host; the loop reads and writes the rest, and
  // meets whatever fails with the usual prompt and code.
  count -= dos_copy_bytes(destination, source, count, buffer_bytes);
  while (count != 0) {
    uint16_t n = uint16_t(count < buffer_bytes ? count : buffer_bytes);
    uint16_t got = 0;
    if (dos_read(source, buffer, n, name, &got) != 0) return kTransferReadFailed;
    if (got < n) std::memset(buffer + got, 0, n - got);  // a source that ended early: silence
    if (dos_write(destination, buffer, n, name) != 0) return kTransferFailed;
    count -= n;
  }
  return kTransferDone;
}

int copy_file_data(uint16_t destination, uint16_t source, uint32_t count, const char* name) {
  mark_work_area_changed();
  map_window0(0);
  // The first page is the copy buffer: a cut-buffer block in it does not survive.
  if (count != 0) discard_cut_buffer_under(count < kWorkPageBytes ? count : kWorkPageBytes);
  int r = copy_file_bytes(destination, source, count, ems_window0, uint16_t(kWorkPageBytes), name);
  return r == kTransferDone ? kTransferDone : kTransferFailed;
}

int write_zero_bytes(uint16_t file, uint32_t count, uint8_t* buffer, uint16_t buffer_bytes,
                     const char* name) {
  if (count == 0) return kTransferDone;
  std::memset(buffer, 0, buffer_bytes);
  while (count != 0) {
    uint16_t n = uint16_t(count < buffer_bytes ? count : buffer_bytes);
    if (dos_write(file, buffer, n, name) != 0) return kTransferFailed;
    count -= n;
  }
  return kTransferDone;
}

ErrorCode store_track(uint16_t index) {
  if (index >= track_count) return error_code::kUnknown;
  track_table[current_track].length &= ~uint32_t(1);
  // From the create on, the file no longer holds what it held.
  if (index == current_track) mark_work_area_changed();
  const char* path = track_file_name(index);
  uint16_t file = 0;
  if (dos_create(path, kNormalAttributes, &file) != 0) return error_code::kNoTemporary;
  int r = write_work_range(file, 0, track_table[index].length, path);
  bool closed = dos_close(file, path) == 0;
  if (r != 0 || !closed) return error_code::kNoTemporary;
  if (index == current_track) mark_work_area_stored();
  return error_code::kNone;
}

ErrorCode store_track_unless_stored(uint16_t index) {
  if (index >= track_count) return error_code::kUnknown;
  track_table[current_track].length &= ~uint32_t(1);
  if (index != current_track || !work_area_stored() || track_table[index].length == 0)
    return store_track(index);
  // The same bytes are there already. Its first byte is written again in its place, so that
  // a file the store could not write (a write-protected disk) fails as the store would.
  const char* path = track_file_name(index);
  uint16_t file = 0;
  if (dos_open(path, kWriteAccess, &file) != 0) return error_code::kNoTemporary;
  int r = write_work_range(file, 0, 1, path);
  bool closed = dos_close(file, path) == 0;
  return r != 0 || !closed ? error_code::kNoTemporary : error_code::kNone;
}

void reset_track_store_state() {
  track_table = nullptr;
  track_count = 0;
  work_pages = 0;
  work_handle = 0;
  ems_window0 = nullptr;
  ems_window1 = nullptr;
  std::memset(start_directory, 0, sizeof start_directory);
  cut_buffer = CutBuffer{};
  mark_work_area_changed();
}
