// The scale of the waveform view: the magnification fields and their "<" ">" buttons, zoom
// to a picked range and out (その他, ROLL UP, ROLL DOWN), and the displayed channel.
#pragma once

void enter_horizontal_magnification();
void decrease_horizontal_magnification();
void increase_horizontal_magnification();
void enter_vertical_magnification();
void decrease_vertical_magnification();
void increase_vertical_magnification();
void zoom_to_range();
void zoom_out();
void choose_display_channel();
