#include "tracks/commands/track_list_commands.hpp"

#include <cstring>

#include "dos/file_services.hpp"
#include "sound/pcm_device.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/input.hpp"
#include "ui/menus.hpp"
#include "view/main_screen.hpp"

namespace {

// The selector's grid (ui/menus.hpp) is hit-tested by shifts, as the cells are powers of two
// wide and high: x left of the grid gives a negative column, not column 0.
constexpr int kCellShiftX = 5, kCellShiftY = 4;
static_assert(1 << kCellShiftX == kSelectorCellWidth && 1 << kCellShiftY == kSelectorCellHeight);
// The sixteenth cell holds the page arrows.
constexpr int kArrowCell = 15;

constexpr char kDeleteQuestion[] = "このトラックを削除します";
constexpr char kNewDocumentQuestion[] = "編集中のデータが失われます";

void turn_selector_page(int16_t x) {
  unsigned top = track_list_top;
  if (x >= kPageRightX0) {
    if (top + kTracksPerSelectorPage < track_count) track_list_top = uint16_t(top + kTracksPerSelectorPage);
  } else if (top != 0) {
    track_list_top = uint16_t(top - kTracksPerSelectorPage);
  }
  draw_track_selector();
}

// The selector's click is still down when a switch fails: a box shown at once would take
// that click's release for its own and close before it was seen.
bool show_error_after_release(ErrorCode code) {
  if (code != error_code::kNone) wait_release();
  return show_error(code);
}

void switch_to_track(uint16_t index) {
  pcm_stop();
  // The work area holds the current track's only complete copy: when it cannot be written
  // back, the switch stops here and that track stays current.
  if (show_error_after_release(store_track(current_track))) return;
  show_error_after_release(select_track(index));
  draw_main_screen();
}

// Moves the file of track `from` to the name of track `to` (track_file_name's buffer is
// shared, so the first name is copied out).
void move_track_file(uint16_t from, uint16_t to) {
  char old_name[kTrackPathBytes];
  std::strncpy(old_name, track_file_name(from), sizeof old_name - 1);
  old_name[sizeof old_name - 1] = '\0';
  // A failed rename leaves the file where it was: deleting it then would destroy the only
  // copy of that track's samples.
  if (dos_rename(old_name, track_file_name(to)) == 0) dos_delete_quietly(old_name);
}

}  // namespace

void on_track_selector_click(int16_t x, int16_t y) {
  int column = (x - kSelectorCellX) >> kCellShiftX;
  int row = y >> kCellShiftY;
  if (column >= 0 && column < kSelectorCellColumns) {
    int cell = column + kSelectorCellColumns * row;
    if (cell == kArrowCell) {
      turn_selector_page(x);
    } else if (unsigned(track_list_top) + unsigned(cell) < track_count) {
      switch_to_track(uint16_t(track_list_top + cell));
    }
  }
  wait_release();
}

void add_track_command() {
  if (track_count >= kMaxTracks) return;
  if (show_error(store_track(current_track))) return;
  pcm_stop();
  current_track = track_count;
  track_count = uint16_t(track_count + 1);
  prepare_track(PT_INIT_ENTRY);
  draw_main_screen();
}

void delete_track_command() {
  if (track_count <= 1) return;
  if (confirm(kDeleteQuestion) != 0) {
    draw_main_screen();
    return;
  }
  pcm_stop();
  mark_work_area_changed();  // its file goes, and the others move under new names
  // A track just added has no file yet: this delete then fails, which is fine.
  dos_delete_quietly(track_file_name(current_track));
  for (unsigned i = current_track; i + 1 < track_count; ++i) {
    track_table[i] = track_table[i + 1];
    move_track_file(uint16_t(i + 1), uint16_t(i));
  }
  track_count = uint16_t(track_count - 1);
  if (current_track >= track_count) current_track = uint16_t(track_count - 1);
  // The work area still holds the deleted track; a failed load must not pass silently, or
  // its samples would be taken for the track that now has its place.
  show_error(select_track(current_track));
  draw_main_screen();
}

void new_document_command() {
  if (confirm(kNewDocumentQuestion) == 0) prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  draw_main_screen();
}
