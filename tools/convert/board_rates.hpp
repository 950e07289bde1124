// The rates the board plays, as the rate table gives them (11025 Hz is taken as 11030).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tracks/track_store.hpp"

namespace convert {

constexpr RateIndex kPviRateIndex = 3;  // PVI voices are 16540 Hz tracks

// The rate index that plays `rate_hz` as it is, or nullopt.
std::optional<RateIndex> board_rate_index(uint64_t rate_hz);
// The slowest rate of the table at or above `rate_hz`, or nullopt above 44100 Hz.
std::optional<RateIndex> nearest_rate_above(uint64_t rate_hz);
// "44100 33080 22050 16540 11030 8270 5520 4130"
std::string board_rate_list();

}  // namespace convert
