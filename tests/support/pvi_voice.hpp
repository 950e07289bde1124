// The ADPCM bytes a bank holds for one 8-bit track, built from the codec's pieces by hand:
// each 8270-byte block resampled from 16540 to 16000 Hz and encoded, the last one padded to
// a 32-byte unit with the track's last sample encoded again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/adpcm.hpp"

namespace quivar_test {

inline std::string pvi_voice_of(const std::string& track) {
  reset_adpcm_state();
  adpcm_reset(16540, 16540);
  std::string out;
  for (size_t at = 0; at < track.size(); at += 8270) {
    std::string block = track.substr(at, 8270);
    std::vector<uint8_t> resampled(2 * block.size() + 64);
    uint32_t n = resample_copy(reinterpret_cast<const uint8_t*>(block.data()), uint32_t(block.size()), 16540,
                               16000, resampled.data());
    if (at + 8270 >= track.size()) {
      uint32_t padded = uint32_t(((out.size() + n / 2 + 31) & ~size_t(31)) - out.size());
      if (padded > n / 2) {
        std::fill(resampled.begin() + n, resampled.begin() + 2 * padded, uint8_t(track.back()));
        n = 2 * padded;
      }
    }
    std::vector<uint8_t> adpcm(n / 2);
    adpcm_encode_block(resampled.data(), n, adpcm.data());
    out.append(adpcm.begin(), adpcm.end());
  }
  return out;
}

}  // namespace quivar_test
