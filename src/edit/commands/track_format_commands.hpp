// The commands of the menu TRK情報: the current track's rate, channel count, sample width
// and name.
#pragma once

#include <cstdint>

// Where the lists of the rate, the channel count and the width open.
constexpr int16_t kRateListX = 16, kRateListY = 176;
constexpr int16_t kChannelCountListX = 104, kChannelCountListY = 256;
constexpr int16_t kWidthListX = 192, kWidthListY = 296;

void change_rate_command();
void change_channels_command();
void change_width_command();
void rename_track_command();
