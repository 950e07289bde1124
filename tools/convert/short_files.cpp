/*
 * Compares the sample bytes a WAV or VX header declares with those the file's size leaves room
 * for. Only headers are read, never the samples, and a pair is returned only when the file falls
 * short. Other formats, and headers too short to decode, leave both counts at zero, which yields
 * nullopt.
 */
#include "convert/short_files.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "tracks/track_store.hpp"

namespace convert {

namespace fs = std::filesystem;

namespace {

// The caller ensures that four bytes exist from at; the uint8_t casts keep a negative char from
// sign-extending into the higher bytes.
uint32_t le32_at(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

}  // namespace

std::optional<std::pair<uint64_t, uint64_t>> missing_samples(Format f, const std::string& host_path) {
  std::error_code ec;
  uint64_t size = fs::file_size(host_path, ec);
  if (ec) return std::nullopt;
  std::FILE* in = std::fopen(host_path.c_str(), "rb");
  if (!in) return std::nullopt;
  std::string head(
      size_t(std::min<uint64_t>(size, VxHeader::kBytes + uint64_t(kMaxTracks) * TrackEntry::kBytes)), '\0');
  size_t got = std::fread(head.data(), 1, head.size(), in);
  head.resize(got);
  uint64_t declared = 0, held = 0;
  if (f == Format::wav && head.size() >= WaveHeader::kFixedReadBytes) {
    uint32_t format_bytes = le32_at(head, 16);
    uint64_t chunk = WaveHeader::kFixedReadBytes;
    // A longer format chunk pushes the data chunk's header back by the excess; the test keeps the
    // unsigned subtraction from wrapping.
    if (format_bytes > WaveHeader::kFormatBytes) chunk += format_bytes - WaveHeader::kFormatBytes;
    uint8_t n[8];
    if (std::fseek(in, long(chunk), SEEK_SET) == 0 && std::fread(n, 1, 8, in) == 8) {
      declared = uint32_t(n[4]) | uint32_t(n[5]) << 8 | uint32_t(n[6]) << 16 | uint32_t(n[7]) << 24;
      // The inner min stops the subtraction at zero when the file ends before its samples start.
      held = std::min<uint64_t>(declared, size - std::min<uint64_t>(size, chunk + 8));
    }
  } else if (f == Format::vx && head.size() >= VxHeader::kBytes) {
    VxHeader h = decode_vx_header(reinterpret_cast<const uint8_t*>(head.data()));
    uint64_t directory_end = VxHeader::kBytes + uint64_t(h.track_count) * TrackEntry::kBytes;
    // The whole directory must have been read, which also keeps the next subtraction from
    // wrapping.
    if (directory_end <= head.size()) {
      uint64_t data_area = size - directory_end;
      for (uint16_t i = 0; i < h.track_count; ++i) {
        TrackEntry e = decode_track_entry(reinterpret_cast<const uint8_t*>(head.data()) + VxHeader::kBytes +
                                          size_t(i) * TrackEntry::kBytes);
        declared += e.length;
        // With a data area of 1000 bytes, an entry at 900 of length 300 declares 300 and holds
        // 100.
        if (e.data_offset < data_area) held += std::min<uint64_t>(e.length, data_area - e.data_offset);
      }
    }
  }
  std::fclose(in);
  if (held >= declared) return std::nullopt;
  return std::make_pair(declared, held);
}

}  // namespace convert
