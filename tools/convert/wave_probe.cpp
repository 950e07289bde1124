/*
 * Walks the chunks in the first 64 KiB of a file, noting the format tag and the first chunk that
 * follows fmt, and stops at data. editor_refusal_note turns that chunk's id into a sentence. A
 * file that cannot be opened or is not RIFF WAVE returns the defaults, with riff false but pcm
 * still true, so pcm means something only once riff is set.
 */
#include "convert/wave_probe.hpp"

#include <cstdio>
#include <cstring>
#include <vector>

#include "machine/bytes.hpp"

namespace convert {

namespace {

constexpr size_t kProbeBytes = 1 << 16;
constexpr uint16_t kTagPcm = 1, kTagExtensible = 0xFFFE;
// The subformat GUID starts here, and its first two bytes hold the format tag.
constexpr size_t kExtensibleSubformatAt = 24;  // in the format chunk

bool printable(const uint8_t* id) {
  for (int i = 0; i < 4; ++i)
    if (id[i] < 0x20 || id[i] > 0x7E) return false;
  return true;
}

}  // namespace

WaveProbe probe_wave(const std::string& host_path) {
  WaveProbe p;
  std::FILE* f = std::fopen(host_path.c_str(), "rb");
  if (!f) return p;
  std::vector<uint8_t> b(kProbeBytes);
  b.resize(std::fread(b.data(), 1, b.size(), f));
  std::fclose(f);
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
    return p;
  p.riff = true;
  bool seen_format = false;
  for (size_t at = 12; at + 8 <= b.size();) {
    const uint8_t* id = b.data() + at;
    uint64_t size = pc98::get_le32(id + 4);
    if (std::memcmp(id, "fmt ", 4) == 0) {
      seen_format = true;
      // The tag needs two bytes past the chunk header; if they were not read, pcm keeps its
      // default.
      if (at + 10 <= b.size()) {
        uint16_t tag = pc98::get_le16(id + 8);
        p.pcm = tag == kTagPcm;
        if (tag == kTagExtensible && size >= kExtensibleSubformatAt + 2 &&
            at + 8 + kExtensibleSubformatAt + 2 <= b.size())
          p.pcm = pc98::get_le16(id + 8 + kExtensibleSubformatAt) == kTagPcm;
      }
    } else if (std::memcmp(id, "data", 4) == 0) {
      break;
    } else if (seen_format && p.between.empty()) {
      // The "?" also fills between, so a later chunk cannot take the first one's place.
      p.between = printable(id) ? std::string(reinterpret_cast<const char*>(id), 4) : "?";
    }
    // Chunks are padded to even length: a size of 5 advances 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  while (!p.between.empty() && p.between.back() == ' ') p.between.pop_back();
  return p;
}

std::string editor_refusal_note(const WaveProbe& probe) {
  // Returning here on an empty id is what allows between[0] to be read below.
  if (probe.between.empty()) return "";
  std::string chunk =
      probe.between == "?"
          ? "a chunk"
          : (probe.between[0] == 'a' || probe.between[0] == 'e' ? "an " : "a ") + probe.between + " chunk";
  return chunk + " stands between fmt and data; the editor refuses such files, the converter reads them";
}

}  // namespace convert
