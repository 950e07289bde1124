#include "formats/vx_file.hpp"

#include <cstring>

#include "core/options.hpp"
#include "dos/file_services.hpp"
#include "formats/file_names.hpp"
#include "formats/safe_save.hpp"
#include "machine/bytes.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace {

constexpr uint8_t kReadOnly = 0;
constexpr uint16_t kNormalAttributes = 0;
constexpr size_t kDirectoryBytes = size_t(kMaxTracks) * TrackEntry::kBytes;

// The reserved header bytes of the last VX file read, written back by the next save.
VxHeader g_last_header;
uint8_t g_directory[kDirectoryBytes];

bool valid_entry(const TrackEntry& e) {
  return (e.channels == 1 || e.channels == 2) && (e.bits == 8 || e.bits == 16) && e.rate_index < kRateCount;
}

// How many of a track's bytes the file holds.
uint32_t bytes_present(const TrackEntry& e, uint64_t data_area_bytes) {
  uint64_t room = e.data_offset >= data_area_bytes ? 0 : data_area_bytes - e.data_offset;
  return room < e.length ? uint32_t(room) : e.length;
}

// What the header and directory say, checked before the open document is given up.
ErrorCode check_file(uint16_t file, const char* name, VxHeader* header) {
  uint32_t size = dos_file_size(file);
  if (size == kDosNoSize) return error_code::kReadFailed;  // 4 GiB or more: DOS cannot measure it
  if (size < VxHeader::kBytes) return error_code::kNotVx;
  uint8_t bytes[VxHeader::kBytes];
  if (dos_read(file, bytes, sizeof bytes, name) != 0) return error_code::kReadFailed;
  *header = decode_vx_header(bytes);
  if (ErrorCode r = check_vx_header(*header); r != error_code::kNone) return r;
  uint32_t directory_bytes = uint32_t(header->track_count) * TrackEntry::kBytes;
  if (size - VxHeader::kBytes < directory_bytes) return error_code::kNotVx;
  if (dos_read(file, g_directory, uint16_t(directory_bytes), name) != 0) return error_code::kReadFailed;
  uint64_t data_area = size - VxHeader::kBytes - directory_bytes;
  uint64_t missing = 0;
  for (uint16_t i = 0; i < header->track_count; ++i) {
    TrackEntry e = decode_track_entry(g_directory + i * TrackEntry::kBytes);
    if (!valid_entry(e)) return error_code::kUnsupportedFormat;
    missing += e.length - bytes_present(e, data_area);
  }
  // A file cut short reads its missing samples as silence, but a directory that declares
  // far more than the file holds is no VX document.
  if (missing > work_area_bytes()) return error_code::kNotVx;
  // Track 0 becomes current at the end of the load: one the work area cannot hold would
  // leave the work area and the current entry disagreeing.
  if (decode_track_entry(g_directory).length > work_area_bytes()) return error_code::kReadFailed;
  // Every track becomes a track file beside the open document's: tracks that claim more
  // than the disk holds (989 of them on one range of 1 GiB) are refused before any is made.
  uint64_t needed = 0;
  for (uint16_t i = 0; i < header->track_count; ++i)
    needed += decode_track_entry(g_directory + i * TrackEntry::kBytes).length;
  if (needed > dos_free_space(uint8_t(start_directory[0] - 'A' + 1))) return error_code::kNoTemporary;
  return error_code::kNone;
}

// A load that failed while it wrote the new tracks: their staged files go, the open
// document stays (the caller closes the VX file).
ErrorCode fail_read(uint16_t track_file, uint16_t staged, ErrorCode code) {
  if (track_file) dos_close_quietly(track_file, "");
  discard_staged_tracks(staged);
  return code;
}

// The copy buffer of a load (so that the open document's work area is not touched before
// the new document is whole, but for a track 0 read straight into it) and of a save (so
// that the current track stays where it is).
uint8_t g_copy_buffer[kWorkPageBytes];

// Writes the document's tracks under their staged names, track 0 also into the work area
// when `direct`: 0, or the load's code (the staged files gone again).
ErrorCode stage_tracks(uint16_t vx, uint16_t count, const char* path, bool direct) {
  uint64_t data_start = VxHeader::kBytes + uint64_t(count) * TrackEntry::kBytes;
  uint64_t data_area = uint64_t(dos_file_size(vx)) - data_start;
  for (uint16_t i = 0; i < count; ++i) {
    const TrackEntry e = decode_track_entry(g_directory + i * TrackEntry::kBytes);
    uint32_t present = bytes_present(e, data_area);
    if (present && dos_seek(vx, 0, uint32_t(data_start + e.data_offset)) != 0)
      return fail_read(0, i, error_code::kReadFailed);
    char track_path[kTrackPathBytes];
    std::strcpy(track_path, track_file_name(uint16_t(kStagedTrackBase + i)));
    uint16_t track = 0;
    if (dos_create(track_path, kNormalAttributes, &track) != 0)
      return fail_read(0, i, error_code::kNoTemporary);
    // The bytes the file holds, then silence for those it lacks.
    int copied = kTransferDone;
    if (i == 0 && direct) {
      copied = read_into_work_area_and_file(vx, track, present, e.length, path);
    } else {
      copied = copy_file_bytes(track, vx, present, g_copy_buffer, uint16_t(sizeof g_copy_buffer), path);
      if (copied == kTransferDone)
        copied =
            write_zero_bytes(track, e.length - present, g_copy_buffer, uint16_t(sizeof g_copy_buffer), path);
    }
    if (copied != kTransferDone)
      return fail_read(track, uint16_t(i + 1),
                       copied == kTransferReadFailed ? error_code::kReadFailed : error_code::kWriteFailed);
    // A track file the disk did not take whole is no track file.
    if (dos_close(track, track_path) != 0) return fail_read(0, uint16_t(i + 1), error_code::kWriteFailed);
  }
  return error_code::kNone;
}

}  // namespace

void encode_vx_header(const VxHeader& h, uint8_t* b) {
  b[0] = h.magic[0];
  b[1] = h.magic[1];
  b[2] = h.version;
  b[3] = h.reserved3;
  pc98::put_le16(b + 4, h.track_count);
  pc98::put_le16(b + 6, h.reserved6);
  pc98::put_le32(b + 8, h.total_length);
  pc98::put_le32(b + 12, h.reserved12);
}

VxHeader decode_vx_header(const uint8_t* b) {
  VxHeader h;
  h.magic[0] = b[0];
  h.magic[1] = b[1];
  h.version = b[2];
  h.reserved3 = b[3];
  h.track_count = pc98::get_le16(b + 4);
  h.reserved6 = pc98::get_le16(b + 6);
  h.total_length = pc98::get_le32(b + 8);
  h.reserved12 = pc98::get_le32(b + 12);
  return h;
}

ErrorCode check_vx_header(const VxHeader& h) {
  if (h.magic[0] != 'V' || h.magic[1] != 'X') return error_code::kNotVx;
  if (h.version != VxHeader::kVersion) return error_code::kUnsupportedFormat;
  if (h.track_count > kMaxTracks) return error_code::kTooMuchData;
  if (h.track_count == 0) return error_code::kUnsupportedFormat;
  return error_code::kNone;
}

ErrorCode read_vx_file(const char* name) {
  char path[kSavePathBytes + 8];
  if (std::strlen(name) > kSavePathBytes) return error_code::kCannotOpen;
  add_default_extension(path, name, "VX ");
  set_current_file_name(path);
  // The format label's third character is a space, which DOS ignores in a name.
  for (size_t n = std::strlen(path); n > 0 && path[n - 1] == ' ';) path[--n] = '\0';
  uint16_t vx = 0;
  if (dos_open(path, kReadOnly, &vx) != 0) return error_code::kCannotOpen;
  VxHeader header;
  if (ErrorCode r = check_file(vx, path, &header); r != error_code::kNone) {
    dos_close_quietly(vx, path);
    return r;
  }

  const uint16_t count = header.track_count;
  // Track 0 goes straight into the work area as it is written to its file, when the open
  // document's current track can come back from its own file should the load fail later
  // (and no large cut-buffer block lies where track 0 goes, which a failure would lose).
  // Otherwise the work area is left alone until the new document is whole.
  const uint32_t first_length = decode_track_entry(g_directory).length;
  const bool direct = work_area_stored() && !(cut_buffer.length >= int32_t(kCutBufferSmallBytes) &&
                                              first_length > cut_buffer.ems_address);
  ErrorCode staged = stage_tracks(vx, count, path, direct);
  dos_close_quietly(vx, path);
  if (staged != error_code::kNone) {
    if (direct && reload_current_samples() != error_code::kNone) prepare_track(PT_INIT_ENTRY);
    return staged;
  }

  // The new document is whole: it replaces the open one.
  bool adopted = adopt_staged_tracks(count);
  track_count = count;
  g_last_header = header;
  for (uint16_t i = 0; i < count; ++i)
    track_table[i] = decode_track_entry(g_directory + i * TrackEntry::kBytes);
  if (!adopted) {
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
    return error_code::kNoTemporary;
  }
  current_track = 0;
  if (!direct) return select_track(0);
  mark_work_area_stored();  // track 0's file holds what the work area holds
  prepare_track(0);
  return error_code::kNone;
}

ErrorCode write_vx_file(const char* name) {
  // The other tracks' files are current; the current track goes from the work area, and its
  // file need only be there and writable.
  if (ErrorCode r = keep_track_file(current_track); r != error_code::kNone) return r;
  SaveFile save;
  if (begin_save(save, name) != 0) return error_code::kCannotOpen;

  VxHeader header = g_last_header;
  header.magic[0] = 'V';
  header.magic[1] = 'X';
  header.version = VxHeader::kVersion;
  header.track_count = track_count;
  uint32_t total = 0;
  for (uint16_t i = 0; i < track_count; ++i) {
    TrackEntry& e = track_table[i];
    e.data_offset = total;
    e.length &= ~uint32_t(1);
    total += e.length;
    encode_track_entry(e, g_directory + i * TrackEntry::kBytes);
  }
  header.total_length = total;
  uint8_t header_bytes[VxHeader::kBytes];
  encode_vx_header(header, header_bytes);

  bool ok = dos_write(save.handle, header_bytes, sizeof header_bytes, name) == 0 &&
            dos_write(save.handle, g_directory, uint16_t(track_count * TrackEntry::kBytes), name) == 0;
  // The current track goes from the work area, the others from their files through a buffer
  // of the save's own: the work area is not touched, and nothing has to be read back.
  for (uint16_t i = 0; ok && i < track_count; ++i) {
    if (i == current_track) {
      ok = write_work_range(save.handle, 0, track_table[i].length, name) == 0;
      continue;
    }
    const char* track_path = track_file_name(i);
    uint16_t track = 0;
    if (dos_open(track_path, kReadOnly, &track) != 0) {
      ok = false;
      break;
    }
    ok = copy_file_bytes(save.handle, track, track_table[i].length, g_copy_buffer,
                         uint16_t(sizeof g_copy_buffer), name) == 0;
    dos_close_quietly(track, track_file_name(i));
  }
  if (!ok) abandon_save(save);
  ok = ok && finish_save(save);
  // The current track's view and marks start again, as after a reload.
  prepare_track(0);
  return ok ? error_code::kNone : error_code::kWriteFailed;
}

void reset_vx_state() { g_last_header = VxHeader{}; }
