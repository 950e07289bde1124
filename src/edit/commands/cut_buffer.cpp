#include "edit/commands/cut_buffer.hpp"

#include <algorithm>

#include "dos/ems_services.hpp"
#include "edit/sample_kernels.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/dialogs/dialogs.hpp"

namespace {

// The bytes [from, to) of the range start..end (frames, the end one included), held to the
// track: a range whose marks lie past the data, or whose last frame is cut short by an odd
// length, must neither read nor move bytes beyond the track's end. False when empty, which
// includes start = end.
bool range_in_track(int32_t start, int32_t& end, uint32_t* from, uint32_t* to) {
  end = int32_t(uint32_t(end) & frame_mask);
  if (start >= end) return false;
  start = std::max<int32_t>(start, 0);
  int64_t stop = std::min<int64_t>(int64_t(end) + frame_bytes, current_entry().length);
  if (start >= stop) return false;
  *from = uint32_t(start);
  *to = uint32_t(stop);
  return true;
}

int32_t follow_removal(int32_t mark, int32_t start, int32_t end, int32_t removed) {
  if (mark <= start) return mark;
  return mark <= end ? start : mark - removed;
}

// Paste and mix positions come from a pick or the play start mark; one past the data means
// the track's end.
uint32_t position_in_track(int32_t position) {
  uint32_t length = current_entry().length;
  if (position < 0) return 0;
  return std::min(uint32_t(position) & frame_mask, length);
}

}  // namespace

int16_t copy_to_cut_buffer(int32_t start, int32_t end) {
  // A large block is moved within the work area: counted as an edit, to be safe.
  mark_work_area_changed();
  uint32_t from = 0, to = 0;
  if (!range_in_track(start, end, &from, &to)) {
    cut_buffer.length = 0;
    return 1;
  }
  uint32_t n = to - from;
  if (n >= kCutBufferSmallBytes) {
    int32_t track_pages = int32_t(current_entry().length >> kWorkPageShift);
    int32_t free_pages = int32_t(work_pages) - track_pages - 1;
    int32_t need = int32_t(n >> kWorkPageShift) + 1;
    if (free_pages < need) {
      show_error(kBlockTooLarge);
      return 1;
    }
    cut_buffer.length = int32_t(n);
    cut_buffer.ems_address = uint32_t(int32_t(work_pages) - need) * kWorkPageBytes;
    ems_move(work_handle, cut_buffer.ems_address, work_handle, from, n);
  } else {
    cut_buffer.length = int32_t(n);
    ems_to_conventional(cut_buffer.small_store, work_handle, from, uint16_t(n));
  }
  return 0;
}

void remove_range(int32_t start, int32_t end) {
  mark_work_area_changed();
  uint32_t from = 0, to = 0;
  if (!range_in_track(start, end, &from, &to)) return;
  int32_t removed = int32_t(to - from);
  int32_t s = int32_t(from);
  for (int32_t* mark : {&marks.play_start, &marks.play_end, &marks.loop_start, &marks.loop_end})
    *mark = follow_removal(*mark, s, end, removed);
  TrackEntry& entry = current_entry();
  uint32_t tail = entry.length - to;
  ems_move(work_handle, from, work_handle, to, tail);
  entry.length = from + tail;
  if (int64_t(entry.length) < view.view_start) view.view_start = int32_t(entry.length);
}

ErrorCode paste_room() {
  uint64_t grown = uint64_t(current_entry().length) + uint32_t(cut_buffer.length);
  if (grown > work_area_bytes()) return kBlockTooLarge;
  if (uint32_t(cut_buffer.length) >= kCutBufferSmallBytes && grown > cut_buffer.ems_address)
    return kBlockTooLarge;
  return error_code::kNone;
}

void paste_cut_buffer(int32_t position) {
  mark_work_area_changed();
  TrackEntry& entry = current_entry();
  uint32_t at = position_in_track(position);
  uint32_t n = uint32_t(cut_buffer.length);
  ems_move(work_handle, at + n, work_handle, at, entry.length - at);
  entry.length = (entry.length + n) & frame_mask;
  if (n >= kCutBufferSmallBytes) {
    ems_move(work_handle, at, work_handle, cut_buffer.ems_address, n);
    discard_cut_buffer_under(entry.length);  // the track now covers the block's pages
  } else {
    conventional_to_ems(work_handle, at, cut_buffer.small_store, uint16_t(n));
  }
}

void mix_cut_buffer(int32_t position) {
  mark_work_area_changed();
  uint32_t n = uint32_t(cut_buffer.length);
  if (n >= kCutBufferSmallBytes) return;
  uint32_t at = position_in_track(position);
  // The block's bytes are rounded down to even (an odd 8-bit block leaves its last byte);
  // of those, every one that falls inside the track is mixed, and none past it (the length
  // stays). A 16-bit track's odd last byte is half a sample and is left alone.
  uint8_t bits = current_entry().bits;
  uint32_t inside = std::min(n & ~1u, current_entry().length - at);
  if (bits != 8) inside &= ~1u;
  mix_sample_bytes(at, cut_buffer.small_store, uint16_t(inside), bits);
}
