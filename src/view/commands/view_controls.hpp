// The scale of the waveform view: the magnification fields and their "<" ">" buttons, zoom
// to a picked range and out (その他, ROLL UP, ROLL DOWN), and the displayed channel.
#pragma once

#include <cstdint>

// Where the keypads of the two magnification fields and the list of 表示ＣＨ open.
constexpr int16_t kNumberX = 536, kHorizontalNumberY = 48, kVerticalNumberY = 72;
constexpr int16_t kChannelListX = 192, kChannelListY = 296;

void enter_horizontal_magnification();
void decrease_horizontal_magnification();
void increase_horizontal_magnification();
void enter_vertical_magnification();
void decrease_vertical_magnification();
void increase_vertical_magnification();
void zoom_to_range();
void zoom_out();
void choose_display_channel();
