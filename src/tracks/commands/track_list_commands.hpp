// The commands that change the list of tracks: the track selector's click, TRK追加, TRK削除
// and 新規 of the menu システム.
#pragma once

#include <cstdint>

// The pointer's position of the click on the selector (x 5..135, y 0..63).
void on_track_selector_click(int16_t x, int16_t y);
void add_track_command();
void delete_track_command();
void new_document_command();
