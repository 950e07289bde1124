// The bytes tests build by hand: a repeatable pattern, little-endian numbers, a canonical PCM
// WAVE file, laid out as the RIFF format puts them, and a VX document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quivar_test {

// n bytes of a repeatable pseudo-random pattern.
inline std::string pattern_bytes_of(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 24);
  }
  return s;
}

inline std::string le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
inline std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }

// A WAVE file of `data` (already in the WAVE encoding): a 16-byte fmt chunk, then the data
// chunk, padded to an even length.
inline std::string wave_bytes(uint16_t channels, uint16_t bits, uint32_t rate, const std::string& data) {
  uint16_t block = uint16_t(bits / 8 * channels);
  std::string body = "WAVEfmt ";
  body.append(le32(16)).append(le16(1)).append(le16(channels)).append(le32(rate)).append(le32(rate * block));
  body.append(le16(block)).append(le16(bits)).append("data").append(le32(uint32_t(data.size()))).append(data);
  if (data.size() & 1) body += '\0';
  std::string file = "RIFF";
  return file.append(le32(uint32_t(body.size()))).append(body);
}

// A VX document of the given tracks, 8-bit mono at rate index 3 with no names, their
// samples one after another in track order.
inline std::string vx_bytes(const std::vector<std::string>& tracks) {
  std::string directory, data;
  for (const std::string& t : tracks) {
    directory.append(le32(uint32_t(data.size()))).append(le32(uint32_t(t.size())));
    directory.append({char(1), char(8), char(3), char(0)}).append(8, '\0');
    data += t;
  }
  std::string file = "VX!";
  file += '\0';
  file.append(le16(uint16_t(tracks.size())))
      .append(le16(0))
      .append(le32(uint32_t(data.size())))
      .append(le32(0));
  return file.append(directory).append(data);
}

}  // namespace quivar_test
