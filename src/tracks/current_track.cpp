#include "tracks/current_track.hpp"

#include <cstring>

#include "dos/ems_services.hpp"
#include "dos/file_services.hpp"

uint16_t current_track = 0;
uint16_t frame_bytes = 1;
uint32_t frame_mask = 0xFFFFFFFF;
uint16_t track_list_top = 0;
RecordChannelMode recording_channel_mode = RecordChannelMode::mono_mixed;
ViewState view;
MarkSet marks;

namespace {

constexpr uint8_t kReadOnly = 0;
constexpr char kDefaultFileName[] = "UNTITLED.VX";

// Loads track `index`'s file into the work area: 0, 2 (cannot open) or 18 (read failed).
// *whole: whether the file gave every byte (the work area then holds exactly the file).
ErrorCode load_track_file(uint16_t index, bool* whole = nullptr) {
  const char* path = track_file_name(index);
  uint16_t file = 0;
  if (dos_open(path, kReadOnly, &file) != 0) return error_code::kCannotOpen;
  const uint32_t length = track_table[index].length;
  uint32_t got = 0;
  int r = read_into_work_area(file, length, path, &got);
  dos_close_quietly(file, track_file_name(index));
  if (whole) *whole = r == 0 && got == length;
  return r != 0 ? error_code::kReadFailed : error_code::kNone;
}

}  // namespace

TrackEntry new_track_template() {
  TrackEntry e;
  e.data_offset = 0;
  e.length = kNewTrackBytes;
  e.channels = options.default_channels;
  e.bits = options.default_bits;
  e.rate_index = options.default_rate;
  e.reserved = 0;
  std::memcpy(e.name, "PCM_0001", kTrackNameBytes);
  return e;
}

ErrorCode select_track(uint16_t index) {
  if (index >= track_count) return error_code::kUnknown;
  if (track_table[index].length > work_area_bytes()) {
    // Too large for the work area: nothing is read, so the current track stays intact. The
    // file must still exist for this to be a read error rather than a missing file.
    uint16_t file = 0;
    if (dos_open(track_file_name(index), kReadOnly, &file) != 0) return error_code::kCannotOpen;
    dos_close_quietly(file, track_file_name(index));
    return error_code::kReadFailed;
  }
  bool whole = false;
  ErrorCode r = load_track_file(index, &whole);
  if (r == error_code::kReadFailed) {
    // The failed read has overwritten part of the work area: bring the current track back
    // so the work area matches what current_track names.
    if (current_track < track_count && load_track_file(current_track, &whole) != error_code::kNone)
      prepare_track(PT_INIT_ENTRY);  // not even that: an empty track rather than a wrong one
    else if (whole)
      mark_work_area_stored();
    return error_code::kReadFailed;
  }
  if (r != error_code::kNone) return r;
  current_track = index;
  if (whole) mark_work_area_stored();
  prepare_track(0);
  return error_code::kNone;
}

ErrorCode reload_current_samples() {
  if (current_track >= track_count) return error_code::kUnknown;
  if (track_table[current_track].length > work_area_bytes()) return error_code::kReadFailed;
  bool whole = false;
  ErrorCode r = load_track_file(current_track, &whole);
  if (r == error_code::kNone && whole) mark_work_area_stored();
  return r;
}

int read_keeping_current_track(uint16_t file, uint32_t count, const char* name, uint32_t* bytes_read,
                               PageConversion conversion) {
  const bool stored = work_area_stored();
  if (!stored) {
    int r = read_beside_current_track(file, count, name, bytes_read, conversion);
    if (r != kTransferNoRoom) return r == kTransferDone ? kTransferDone : kTransferFailed;
  }
  bool kept = stored || store_track(current_track) == error_code::kNone;
  if (read_into_work_area(file, count, name, bytes_read, conversion) == kTransferDone) return kTransferDone;
  if (!kept || reload_current_samples() != error_code::kNone) prepare_track(PT_INIT_ENTRY);
  return kTransferFailed;
}

ErrorCode reselect_current_track(uint32_t buffer_bytes) {
  if (current_track >= track_count) return error_code::kUnknown;
  uint32_t length = track_table[current_track].length;
  if (length > work_area_bytes()) return select_track(current_track);
  const char* path = track_file_name(current_track);
  uint16_t file = 0;
  if (dos_open(path, kReadOnly, &file) != 0) return error_code::kCannotOpen;
  int r = read_into_work_area(file, length < buffer_bytes ? length : buffer_bytes, path);
  dos_close_quietly(file, track_file_name(current_track));
  if (r != 0) return error_code::kReadFailed;
  // A large cut-buffer block that the copy buffer overwrote is gone.
  if (cut_buffer.length >= int32_t(kCutBufferSmallBytes) && cut_buffer.ems_address < buffer_bytes)
    cut_buffer.length = 0;
  prepare_track(0);
  return error_code::kNone;
}

void set_frame_size() {
  const TrackEntry& entry = current_entry();
  frame_bytes = uint16_t((entry.channels * entry.bits) / 8);
  frame_mask = 0xFFFFFFFFu << (frame_bytes / 2);
}

void prepare_track(uint8_t flags) {
  if (flags & PT_CLEAR_ALL) {
    delete_track_files();
    track_count = 1;
    current_track = 0;
    flags |= PT_INIT_ENTRY;
  }
  TrackEntry& entry = current_entry();
  if (flags & PT_INIT_ENTRY) {
    mark_work_area_changed();
    entry = new_track_template();
    std::memcpy(entry.name, "PCM_", 4);
    put_decimal4(entry.name, 4, uint16_t(current_track + 1));
    ems_map_page(work_handle, 0, 0);
    std::memset(ems_window0, 0, kWorkPageBytes);
  }
  if (flags & PT_DEFAULT_NAME) std::memcpy(current_file_name, kDefaultFileName, sizeof kDefaultFileName);
  view.view_start = 0;
  view.horizontal_magnification = ViewState::kInitialHorizontal;
  view.vertical_magnification = ViewState::kInitialVertical;
  set_frame_size();
  marks.play_start = 0;
  marks.loop_start = 0;
  // The last whole frame: a length that is no multiple of the frame (an odd PHL file) must
  // not put a mark inside a frame, nor one shorter than a frame put it below 0.
  int32_t last = entry.length < frame_bytes ? 0 : int32_t((entry.length - frame_bytes) & frame_mask);
  marks.play_end = last;
  marks.loop_end = last;
  recording_channel_mode =
      (flags & PT_INIT_ENTRY) ? options.record_channel_mode : RecordChannelMode(entry.channels);
  track_list_top = uint16_t((current_track / kTracksPerSelectorPage) * kTracksPerSelectorPage);
}

void reset_current_track_state() {
  current_track = 0;
  frame_bytes = 1;
  frame_mask = 0xFFFFFFFF;
  track_list_top = 0;
  recording_channel_mode = RecordChannelMode::mono_mixed;
  view = ViewState{};
  marks = MarkSet{};
}
