/*
 * Prints a heading and then one line per track, for a loaded document or for an audio file read
 * through libsndfile. print_document_info() takes its rows from the global track_table and
 * track_count, so the document must be loaded first; its argument is only the heading. Both
 * printers show names through shown_track_name().
 */
#include "convert/listing.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "convert/text.hpp"
#include "machine/sjis.hpp"

namespace convert {

namespace {

std::string utf8(const std::string& sjis) { return pc98::sjis_to_utf8(sjis); }
const char* channels_label(unsigned channels) {
  return channels == 2 ? "stereo" : channels == 1 ? "mono  " : "multi ";
}

}  // namespace

// A Shift-JIS byte is one column, as on the PC-98 screen (double-byte characters are full
// width). Control bytes are never a part of a double-byte character, so they are escaped
// before the conversion.
std::string shown_track_name(const TrackEntry& e) {
  // A name that fills the field has no terminating zero, so the scan stops at kTrackNameBytes.
  size_t n = strnlen(e.name, kTrackNameBytes);
  std::string sjis;
  for (size_t i = 0; i < n; ++i) {
    uint8_t b = uint8_t(e.name[i]);
    if (b < 0x20 || b == 0x7F) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      sjis += hex;
    } else {
      sjis += char(b);
    }
  }
  // Padding counts Shift-JIS bytes, not UTF-8 ones: two double-byte characters fill 4 columns.
  // Escapes take four columns each and can outgrow the field, so the test keeps the unsigned
  // subtraction from wrapping.
  std::string padding(sjis.size() < kTrackNameBytes ? kTrackNameBytes - sjis.size() : 0, ' ');
  return escape_controls(utf8(sjis)) + padding;
}

void print_document_info(const std::string& file) {
  std::printf("%s: %u track%s\n", escape_controls(file).c_str(), unsigned(track_count),
              track_count == 1 ? "" : "s");
  for (uint16_t i = 0; i < track_count; ++i) {
    const TrackEntry& e = track_table[i];
    // The remainder keeps a bad index inside the table.
    uint32_t rate = kRateTable[e.rate_index % kRateCount];
    // At least 1, so that zero channels or a width under 8 bits cannot divide by zero. 16-bit
    // stereo gives 4: 4000 bytes are 1000 frames.
    unsigned frame_bytes = std::max(1u, unsigned(e.channels) * (e.bits / 8u));
    uint64_t frames = e.length / frame_bytes;
    std::printf("%4u  %s  %2u bit  %s  %5u Hz  %u bytes  %llu frames  %s s\n", unsigned(i + 1),
                shown_track_name(e).c_str(), unsigned(e.bits), channels_label(e.channels), unsigned(rate),
                unsigned(e.length), static_cast<unsigned long long>(frames), seconds(frames, rate).c_str());
  }
}

void print_audio_info(const std::string& file, const AudioFormat& f, const TrackEntry& named) {
  std::printf("%s: 1 track (%s: the converter reads it, the editor does not)\n",
              escape_controls(file).c_str(), f.description.c_str());
  std::string bits = f.bits ? std::to_string(f.bits) : "--";
  std::string channels = f.channels <= 2 ? channels_label(f.channels) : std::to_string(f.channels) + " ch  ";
  std::printf("%4u  %s  %2s bit  %s  %5u Hz  %llu frames  %s s\n", 1u, shown_track_name(named).c_str(),
              bits.c_str(), channels.c_str(), unsigned(f.rate_hz), static_cast<unsigned long long>(f.frames),
              seconds(f.frames, f.rate_hz).c_str());
}

}  // namespace convert
