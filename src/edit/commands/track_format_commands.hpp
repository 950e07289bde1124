// The commands of the menu TRK情報: the current track's rate, channel count, sample width
// and name.
#pragma once

void change_rate_command();
void change_channels_command();
void change_width_command();
void rename_track_command();
