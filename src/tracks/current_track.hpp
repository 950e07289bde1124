// The current track: the one whose samples are in the work area, with its frame size, view
// and marks. select_track makes a track current; prepare_track resets the per-track state
// after every load, selection or new track.
#pragma once

#include <cstdint>

#include "core/messages.hpp"
#include "core/options.hpp"
#include "tracks/track_store.hpp"

constexpr uint8_t PT_CLEAR_ALL = 2;     // delete every track file, one track left
constexpr uint8_t PT_INIT_ENTRY = 4;    // the current track becomes a new silent track
constexpr uint8_t PT_DEFAULT_NAME = 8;  // the current file name becomes "UNTITLED.VX"

constexpr uint16_t kTracksPerSelectorPage = 15;
constexpr uint32_t kNewTrackBytes = 16384;

struct ViewState {
  static constexpr uint16_t kInitialHorizontal = 30, kInitialVertical = 128;
  int32_t view_start = 0;                  // byte address shown in screen column 0
  uint16_t horizontal_magnification = 30;  // frames per screen column, 1..400
  uint16_t vertical_magnification = 128;   // 128 = 1:1, 16..256
  uint16_t display_channel = 1;            // 1 left, 2 right; never reset
  int32_t mark_columns[4] = {};            // play start, play end, loop start, loop end
};

struct MarkSet {
  int32_t play_start = 0;  // frame addresses; the end marks are included
  int32_t play_end = 0;
  int32_t loop_start = 0;
  int32_t loop_end = 0;
  int16_t loop_count = 0;  // 0 off, 1..8 repeats, -1 endless
};

extern uint16_t current_track;
extern uint16_t frame_bytes;
extern uint32_t frame_mask;
extern uint16_t track_list_top;
extern RecordChannelMode recording_channel_mode;
extern ViewState view;
extern MarkSet marks;

inline TrackEntry& current_entry() { return track_table[current_track]; }

// data_offset 0, 16384 bytes, the option defaults, reserved 0, name "PCM_0001".
TrackEntry new_track_template();

// 0, or 9 (no such track), 2 (its file cannot be opened), 18 (too large or a read error:
// the current track is then read back into the work area).
ErrorCode select_track(uint16_t index);
void prepare_track(uint8_t flags);
// frame_bytes and frame_mask from the current entry's channels and bits (what prepare_track
// and the format changes do after the entry changed).
void set_frame_size();
// What select_track (current_track) does after the first `buffer_bytes` of the work area
// served as a copy buffer: only those bytes are read back from the track file (the rest of
// the work area still holds the stored track), then the track's state is reset.
ErrorCode reselect_current_track(uint32_t buffer_bytes);

// The current track's samples back from its file into the work area, its view and marks
// kept: 0, 2 or 18.
ErrorCode reload_current_samples();

// Reads count bytes of a file as the current track's new samples into work-area addresses
// 0 .. count - 1, as read_into_work_area does: 0, or -1 when the read failed. A read that
// fails midway leaves the current track as it was, its view and marks too: the file goes into
// the free pages past the track first, or (when they cannot take it) the track goes to its
// file first and comes back from it. Only when even that store failed is the track given up
// for a new empty one.
int read_keeping_current_track(uint16_t file, uint32_t count, const char* name, uint32_t* bytes_read,
                               PageConversion conversion = {});

void reset_current_track_state();
