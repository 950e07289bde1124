#include "edit/commands/track_format_commands.hpp"

#include <cstring>

#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/widgets.hpp"
#include "view/main_screen.hpp"

// These commands relabel the current track: the samples stay as they are, so a new rate
// changes speed and pitch, and a new width or channel count reads the same bytes as other
// samples. The view and the marks keep their byte addresses. The track file still holds the
// same bytes, but each change counts as an edit all the same: a store too many costs little.

namespace {

// Where the lists open (x, y of their first row).
// The name field of the information line.
constexpr int16_t kNameColumn = 23, kNameRow = 24;

// Rows 0..7 are RateIndex 0..7.
constexpr const char* kRateItems[kRateCount] = {"  44100Hz", "  33080Hz", "  22050Hz", "  16540Hz",
                                                "  11030Hz", "   8270Hz", "   5520Hz", "   4130Hz"};
// Rows 0..3 are RecordChannelMode 1..4.
constexpr const char* kChannelItems[] = {" モノラル", " ステレオ", " Lch ﾓﾉﾗﾙ", " Rch ﾓﾉﾗﾙ"};
// Rows 0, 1 are 8 and 16 bits.
constexpr const char* kWidthItems[] = {"　８Ｂｉｔ", "１６Ｂｉｔ"};

constexpr int16_t count_of(const auto& items) { return int16_t(sizeof items / sizeof items[0]); }

}  // namespace

void change_rate_command() {
  TrackEntry& e = current_entry();
  int16_t row =
      choose_from_list(kRateListX, kRateListY, kRateItems, count_of(kRateItems), int16_t(e.rate_index));
  if (row < 0) return;
  mark_work_area_changed();
  e.rate_index = RateIndex(row);
  draw_main_screen();
}

void change_channels_command() {
  int16_t selected = int16_t(uint8_t(recording_channel_mode) - 1);
  int16_t row = choose_from_list(kChannelCountListX, kChannelCountListY, kChannelItems,
                                 count_of(kChannelItems), selected);
  if (row < 0) return;
  mark_work_area_changed();
  recording_channel_mode = RecordChannelMode(row + 1);
  current_entry().channels = recording_channel_mode == RecordChannelMode::stereo ? 2 : 1;
  set_frame_size();
  draw_main_screen();
}

void change_width_command() {
  TrackEntry& e = current_entry();
  int16_t row =
      choose_from_list(kWidthListX, kWidthListY, kWidthItems, count_of(kWidthItems), int16_t(e.bits / 16));
  if (row < 0) return;
  mark_work_area_changed();
  e.bits = uint8_t((row + 1) * 8);
  set_frame_size();
  draw_main_screen();
}

void rename_track_command() {
  TrackEntry& e = current_entry();
  char buffer[kTrackNameBytes + 1] = {};
  std::memcpy(buffer, e.name, kTrackNameBytes);
  if (edit_text(kNameColumn, kNameRow, buffer, kTrackNameBytes) >= 0)
    copy_name(e.name, buffer, kTrackNameBytes);
  draw_main_screen();
}
