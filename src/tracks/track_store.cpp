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

namespace {

// Transfers between files and the work area go through this buffer a chunk at a time: the
// file's side in DOS calls of at most kDosPieceBytes, the work area's side in one walk over
// the chunk's pages, which reaches each page where it is kept (no copy into the frame and
// back out of it). Two bytes more for a chunk that starts on an odd address.
constexpr uint32_t kChunkBytes = 16 * kWorkPageBytes;
constexpr uint16_t kDosPieceBytes = 2 * kWorkPageBytes;
uint8_t g_chunk[kChunkBytes + 2];

// What a walk does to each page's part: the chunk's next bytes go into it (converted, when
// the transfer converts; past `valid` bytes, silence) or its bytes into the chunk.
struct ChunkWalk {
  uint8_t* chunk = g_chunk;
  uint32_t valid = 0;  // into the work area: the bytes that came from the file
  PageConversion conversion;
};
void chunk_into_page(void* context, uint8_t* bytes, uint32_t count) {
  auto* w = static_cast<ChunkWalk*>(context);
  uint32_t n = w->valid < count ? w->valid : count;
  if (w->conversion.apply) {
    w->conversion.apply(bytes, w->chunk, n, w->conversion.bits);
  } else {
    std::memcpy(bytes, w->chunk, n);
  }
  std::memset(bytes + n, 0, count - n);
  w->valid -= n;
  w->chunk += count;
}
void page_into_chunk(void* context, uint8_t* bytes, uint32_t count) {
  auto* w = static_cast<ChunkWalk*>(context);
  if (w->conversion.apply) {
    w->conversion.apply(w->chunk, bytes, count, w->conversion.bits);
  } else {
    std::memcpy(w->chunk, bytes, count);
  }
  w->chunk += count;
}

// Fills the chunk with up to n bytes of the file, in pieces, until the file ends: the bytes
// it gave, or -1 when a read failed.
int64_t read_chunk(uint16_t file, uint32_t n, const char* name) {
  uint32_t filled = 0;
  while (filled < n) {
    uint16_t piece = uint16_t(n - filled < kDosPieceBytes ? n - filled : kDosPieceBytes);
    uint16_t got = 0;
    if (dos_read(file, g_chunk + filled, piece, name, &got) != 0) return -1;
    filled += got;
    if (got < piece) break;  // the file ended (or was cut short while it was read)
  }
  return filled;
}

bool write_chunk(uint16_t file, const uint8_t* bytes, uint32_t n, const char* name) {
  for (uint32_t done = 0; done < n;) {
    uint16_t piece = uint16_t(n - done < kDosPieceBytes ? n - done : kDosPieceBytes);
    if (dos_write(file, bytes + done, piece, name) != 0) return false;
    done += piece;
  }
  return true;
}

// The chunk's first n bytes into work-area addresses [at, at + n), the first `valid` of them
// from the chunk and silence for the rest.
void chunk_into_work_area(uint32_t at, uint32_t n, uint32_t valid, PageConversion conversion) {
  ChunkWalk w{g_chunk, valid, conversion};
  ems_walk_pages(work_handle, at, at + n, 0, chunk_into_page, &w);
}

// Reads count bytes into the work area from page `first_page` on, as read_into_work_area does.
int read_pages(uint16_t file, uint32_t first_page, uint32_t count, const char* name, uint32_t* bytes_read,
               PageConversion conversion) {
  if (bytes_read) *bytes_read = 0;
  uint32_t pages = count == 0 ? 1 : ((count - 1) >> kWorkPageShift) + 1;
  if (first_page + pages > work_pages) return kTransferFailed;
  const uint32_t at = first_page * kWorkPageBytes;
  for (uint32_t done = 0; done < count;) {
    uint32_t n = count - done < kChunkBytes ? count - done : kChunkBytes;
    int64_t got = read_chunk(file, n, name);
    if (got < 0) return kTransferFailed;
    // A file that ended early (cut short while it was read): silence, not what the work
    // area held.
    chunk_into_work_area(at + done, n, uint32_t(got), conversion);
    if (bytes_read) *bytes_read += uint32_t(got);
    done += n;
  }
  return kTransferDone;
}

// The work area's bytes below a large cut-buffer block (all of them without one).
uint32_t work_bytes_below_cut_block() {
  if (cut_buffer.length < int32_t(kCutBufferSmallBytes)) return work_area_bytes();
  return cut_buffer.ems_address & ~kWorkPageMask;
}

}  // namespace

int read_into_work_area(uint16_t file, uint32_t count, const char* name, uint32_t* bytes_read,
                        PageConversion conversion) {
  mark_work_area_changed();
  int r = read_pages(file, 0, count, name, bytes_read, conversion);
  if (r == kTransferDone) discard_cut_buffer_under(count);
  return r;
}

int read_beside_current_track(uint16_t file, uint32_t count, const char* name, uint32_t* bytes_read,
                              PageConversion conversion) {
  if (bytes_read) *bytes_read = 0;
  if (current_track >= track_count) return kTransferFailed;
  const uint32_t length = track_table[current_track].length;
  const uint32_t first_page = length == 0 ? 0 : ((length - 1) >> kWorkPageShift) + 1;
  const uint64_t end = uint64_t(first_page) * kWorkPageBytes + count;
  if (end > work_bytes_below_cut_block()) return kTransferNoRoom;
  uint32_t got = 0;
  if (int r = read_pages(file, first_page, count, name, &got, conversion); r != kTransferDone) return r;
  // The current track's bytes are still all there; from here on the work area holds the
  // new data.
  mark_work_area_changed();
  if (first_page != 0 && count != 0)
    ems_move(work_handle, 0, work_handle, first_page * kWorkPageBytes, count);
  discard_cut_buffer_under(count);
  if (bytes_read) *bytes_read = got;
  return kTransferDone;
}

int read_into_work_area_and_file(uint16_t source, uint16_t destination, uint32_t present, uint32_t count,
                                 const char* name) {
  if (count > work_area_bytes()) return kTransferFailed;
  mark_work_area_changed();
  for (uint32_t at = 0; at < count;) {
    uint32_t n = count - at < kChunkBytes ? count - at : kChunkBytes;
    uint32_t want = at >= present ? 0 : present - at < n ? present - at : n;
    int64_t got = want == 0 ? 0 : read_chunk(source, want, name);
    if (got < 0) return kTransferReadFailed;
    std::memset(g_chunk + got, 0, n - size_t(got));
    chunk_into_work_area(at, n, uint32_t(got), PageConversion{});
    if (!write_chunk(destination, g_chunk, n, name)) return kTransferFailed;
    at += n;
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
  for (uint32_t at = start; at < end;) {
    uint32_t n = end - at < kChunkBytes ? end - at : kChunkBytes;
    // From the word's start: a 16-bit sample's two bytes are exchanged together.
    uint32_t from = at, to = at + n;
    if (conversion.apply) {
      from &= ~uint32_t(1);
      to = (to + 1) & ~uint32_t(1);
    }
    ChunkWalk w{g_chunk, 0, conversion};
    ems_walk_pages(work_handle, from, to, 0, page_into_chunk, &w);
    if (!write_chunk(file, g_chunk + (at - from), n, name)) return kTransferFailed;
    at += n;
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

ErrorCode keep_track_file(uint16_t index) {
  if (index >= track_count) return error_code::kUnknown;
  if (index != current_track || work_area_stored()) return store_track_unless_stored(index);
  track_table[current_track].length &= ~uint32_t(1);
  const char* path = track_file_name(index);
  uint16_t file = 0;
  if (dos_open_if_there(path, kWriteAccess, &file) != 0) return store_track(index);
  constexpr uint8_t kFromEnd = 2;
  uint8_t none = 0;
  bool written = dos_seek(file, kFromEnd, 0) == 0 && dos_write(file, &none, 0, path) == 0;
  bool closed = dos_close(file, path) == 0;
  return written && closed ? error_code::kNone : error_code::kNoTemporary;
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
