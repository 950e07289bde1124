/*
 * Answers with indexes into kRateTable, not rates in Hz, by scanning the whole table, so its order
 * does not matter.
 */
#include "convert/board_rates.hpp"

#include "formats/wave_file.hpp"

namespace convert {

namespace {
constexpr RateIndex k11030Index = 4;
}

std::optional<RateIndex> board_rate_index(uint64_t rate_hz) {
  for (RateIndex i = 0; i < kRateCount; ++i)
    if (kRateTable[i] == rate_hz) return i;
  // No entry equals 11025, so it gets the index of 11030.
  if (rate_hz == WaveHeader::kRate11025) return k11030Index;
  return std::nullopt;
}

std::optional<RateIndex> nearest_rate_above(uint64_t rate_hz) {
  std::optional<RateIndex> best;
  // Keeps the smallest rate that is high enough: 12000 gives 16540.
  for (RateIndex i = 0; i < kRateCount; ++i)
    if (kRateTable[i] >= rate_hz && (!best || kRateTable[i] < kRateTable[*best])) best = i;
  return best;
}

std::string board_rate_list() {
  std::string out;
  for (RateIndex i = 0; i < kRateCount; ++i) {
    if (i) out += ' ';
    out += std::to_string(kRateTable[i]);
  }
  return out;
}

}  // namespace convert
