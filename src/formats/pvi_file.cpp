#include "formats/pvi_file.hpp"

#include <cstring>
#include <initializer_list>

#include "dos/ems_services.hpp"
#include "dos/file_services.hpp"
#include "formats/adpcm.hpp"
#include "formats/file_names.hpp"
#include "formats/safe_save.hpp"
#include "machine/bytes.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace {

constexpr uint8_t kReadOnly = 0;
constexpr uint16_t kNormalAttributes = 0;
constexpr uint32_t kSourceBlockBytes = 8270;  // 16540 Hz bytes that become 8000 at 16000 Hz
constexpr uint32_t kAdpcmBlockBytes = 4000;
constexpr uint32_t kMaxUnits = 65536;  // 16-bit voice addresses

// The work area's first two pages become the encoder's buffers.
void map_windows() {
  mark_work_area_changed();
  ems_map_page(work_handle, 0, 0);
  ems_map_page(work_handle, 1, 1);
}

// A load that failed while it wrote the new tracks: their staged files go, the open
// document stays.
ErrorCode fail_read(uint16_t bank, uint16_t track_file, uint16_t staged, ErrorCode code) {
  if (track_file) dos_close_quietly(track_file, "");
  dos_close_quietly(bank, "");
  discard_staged_tracks(staged);
  return code;
}

// The decoder's buffers for a load, so that the open document's work area is not touched
// before the new document is whole.
uint8_t g_adpcm_buffer[kWorkPageBytes];
uint8_t g_sample_buffer[kWorkPageBytes];

// The checks made before the open document is given up.
ErrorCode check_header(uint32_t file_bytes, const PviHeader& h) {
  if (file_bytes < PviHeader::kBytes) return error_code::kNotPvi;
  if (std::memcmp(h.magic, "PVI", 3) != 0) return error_code::kNotPvi;
  if (h.version != PviHeader::kVersion || h.format != PviHeader::kFormat)
    return error_code::kUnsupportedFormat;
  if (h.voice_count > PviHeader::kVoices) return error_code::kTooMuchData;
  if (h.voice_count == 0) return error_code::kUnsupportedFormat;
  if (pvi_rate(h.delta_n) < kPviMinRate) return error_code::kUnsupportedFormat;
  return error_code::kNone;
}

constexpr int64_t kReadFailedVoice = -2;

// Decodes `bytes` ADPCM bytes of the bank into the track file: the samples written, -1 when a
// write failed, kReadFailedVoice when a read did. ADPCM bytes that a bank cut short while it
// is read no longer holds give silent samples, as many as they would have given.
int64_t decode_voice(uint16_t bank, uint16_t track, uint32_t bytes, const char* name) {
  uint8_t* adpcm = g_adpcm_buffer;
  uint8_t* samples = g_sample_buffer;
  uint32_t held = 0;
  int64_t total = 0;
  bool ended = false;
  while (bytes != 0) {
    uint32_t piece = bytes < kWorkPageBytes ? bytes : kWorkPageBytes;
    uint16_t got = 0;
    if (!ended && dos_read(bank, adpcm, uint16_t(piece), name, &got) != 0) return kReadFailedVoice;
    if (got < piece) std::memset(adpcm + got, 0, piece - got);
    bytes -= piece;
    uint16_t position = 0;
    // The bytes read, then (once the bank has ended) the rest, decoded only to count.
    for (uint32_t end : {uint32_t(got), piece}) {
      for (;;) {
        uint32_t n = adpcm_decode_piece(adpcm, &position, end, samples + held, kWorkPageBytes - held);
        if (end != got) std::memset(samples + held, 0, n);
        held += n;
        if (held < kWorkPageBytes) break;  // this part of the piece is used up
        if (dos_write(track, samples, uint16_t(held), name) != 0) return -1;
        total += held;
        held = 0;
      }
    }
    ended = ended || got < piece;
  }
  if (held && dos_write(track, samples, uint16_t(held), name) != 0) return -1;
  return total + held;
}

// Reads `count` bytes of a track file, silence for any it no longer holds: false when the
// read failed.
bool read_track_bytes(uint16_t track, uint8_t* buffer, uint32_t count, const char* name) {
  uint16_t got = 0;
  if (dos_read(track, buffer, uint16_t(count), name, &got) != 0) return false;
  if (got < count) std::memset(buffer + got, 0, count - got);
  return true;
}

// Encodes one track file into the bank: the ADPCM bytes written (a multiple of 32), or -1.
int64_t encode_track(uint16_t track, uint16_t bank, uint32_t length, const char* name) {
  uint8_t* window0 = ems_window0;
  uint8_t* window1 = ems_window1;
  uint32_t blocks = (length - 1) / kSourceBlockBytes;
  uint32_t rest = (length - 1) % kSourceBlockBytes + 1;
  for (uint32_t b = 0; b < blocks; ++b) {
    if (!read_track_bytes(track, window0, kSourceBlockBytes, name)) return -1;
    uint32_t n = resample_copy(window0, kSourceBlockBytes, kPviTrackRate, kPviBankRate, window1);
    adpcm_encode_block(window1, n, window0);
    if (dos_write(bank, window0, uint16_t(kAdpcmBlockBytes), name) != 0) return -1;
  }
  if (!read_track_bytes(track, window0, rest, name)) return -1;
  uint32_t n = resample_copy(window0, rest, kPviTrackRate, kPviBankRate, window1);
  const uint8_t last = window0[rest - 1];  // the track's last sample
  std::memset(window0, 0, kWorkPageBytes);
  uint64_t before = uint64_t(blocks) * kAdpcmBlockBytes;
  uint64_t padded = (before + n / 2 + (kPviUnitBytes - 1)) & ~uint64_t(kPviUnitBytes - 1);
  uint32_t size = uint32_t(padded - before);
  // The voice is played to the end of its last unit: the padding encodes the track's last
  // sample again, so the tail holds that level (zero nibbles would climb by step / 8 each).
  uint32_t samples = n;
  if (size > n / 2) {
    samples = 2 * size;
    std::memset(window1 + n, last, samples - n);
  }
  adpcm_encode_block(window1, samples, window0);
  if (size && dos_write(bank, window0, uint16_t(size), name) != 0) return -1;
  return int64_t(padded);
}

// Writes the shortest silent voice, one unit that the encoder makes from silence: an empty
// voice (end before start) would read as 4 M nibbles to players and to the chip. The bytes
// written (32), or -1.
int64_t write_silent_unit(uint16_t bank, const char* name) {
  uint8_t silence[2 * kPviUnitBytes] = {};
  uint8_t unit[kPviUnitBytes] = {};
  adpcm_reset(kPviTrackRate, kPviTrackRate);
  adpcm_encode_block(silence, sizeof silence, unit);
  return dos_write(bank, unit, sizeof unit, name) == 0 ? int64_t(kPviUnitBytes) : -1;
}

}  // namespace

void encode_pvi_header(const PviHeader& h, uint8_t* b) {
  std::memset(b, 0, PviHeader::kBytes);
  std::memcpy(b, h.magic, 3);
  b[3] = h.version;
  pc98::put_le16(b + 4, h.table_offset);
  pc98::put_le16(b + 6, h.data_offset);
  pc98::put_le16(b + 8, h.delta_n);
  b[10] = h.format;
  b[11] = h.voice_count;
  for (uint16_t i = 0; i < PviHeader::kVoices; ++i) {
    pc98::put_le16(b + PviHeader::kTableAt + 4 * i, h.start[i]);
    pc98::put_le16(b + PviHeader::kTableAt + 4 * i + 2, h.end[i]);
  }
}

PviHeader decode_pvi_header(const uint8_t* b) {
  PviHeader h;
  std::memcpy(h.magic, b, 3);
  h.version = b[3];
  h.table_offset = pc98::get_le16(b + 4);
  h.data_offset = pc98::get_le16(b + 6);
  h.delta_n = pc98::get_le16(b + 8);
  h.format = b[10];
  h.voice_count = b[11];
  for (uint16_t i = 0; i < PviHeader::kVoices; ++i) {
    h.start[i] = pc98::get_le16(b + PviHeader::kTableAt + 4 * i);
    h.end[i] = pc98::get_le16(b + PviHeader::kTableAt + 4 * i + 2);
  }
  return h;
}

uint32_t pvi_rate(uint16_t delta_n) { return uint32_t(delta_n) * 256 / 302 + 1; }

uint32_t pvi_voice_bytes(uint16_t start, uint16_t end) {
  return uint32_t(uint16_t(end - start + 1)) * kPviUnitBytes;
}

ErrorCode read_pvi_file(const char* name) {
  char path[kReaderPathBytes];
  if (!reader_path(path, name, "PVI")) return error_code::kCannotOpen;
  set_current_file_name(path);
  uint16_t bank = 0;
  if (dos_open(path, kReadOnly, &bank) != 0) return error_code::kCannotOpen;
  uint32_t file_bytes = dos_file_size(bank);
  if (file_bytes == kDosNoSize) {  // 4 GiB or more: DOS cannot measure it, nor read past 4 GiB
    dos_close_quietly(bank, path);
    return error_code::kReadFailed;
  }
  uint8_t bytes[PviHeader::kBytes] = {};
  if (file_bytes >= PviHeader::kBytes && dos_read(bank, bytes, sizeof bytes, path) != 0) {
    dos_close_quietly(bank, path);
    return error_code::kReadFailed;
  }
  PviHeader header = decode_pvi_header(bytes);
  if (ErrorCode r = check_header(file_bytes, header); r != error_code::kNone) {
    dos_close_quietly(bank, path);
    return r;
  }

  uint32_t rate = pvi_rate(header.delta_n);
  const uint16_t count = header.voice_count;
  TrackEntry entries[PviHeader::kVoices];
  for (uint16_t i = 0; i < count; ++i) {
    TrackEntry& e = entries[i];
    e = TrackEntry{};
    e.data_offset = uint32_t(header.start[i]) * kPviUnitBytes;
    e.length = pvi_voice_bytes(header.start[i], header.end[i]);
    e.channels = 1;
    e.bits = 8;
    e.rate_index = 3;
    std::memcpy(e.name, "PVI_", 4);
    put_decimal4(e.name, 4, i);
  }
  // Voices follow one another from the header on; a bank cut short ends its last voices
  // where the file ends.
  uint32_t remaining = file_bytes - uint32_t(PviHeader::kBytes);
  for (uint16_t i = 0; i < count; ++i) {
    char track_path[kTrackPathBytes];
    std::strcpy(track_path, track_file_name(uint16_t(kStagedTrackBase + i)));
    uint16_t track = 0;
    if (dos_create(track_path, kNormalAttributes, &track) != 0)
      return fail_read(bank, 0, i, error_code::kNoTemporary);
    adpcm_reset(uint16_t(rate), kPviTrackRate);
    uint32_t voice_bytes = entries[i].length < remaining ? entries[i].length : remaining;
    remaining -= voice_bytes;
    int64_t samples = decode_voice(bank, track, voice_bytes, path);
    if (samples < 0)
      return fail_read(bank, track, uint16_t(i + 1),
                       samples == kReadFailedVoice ? error_code::kReadFailed : error_code::kWriteFailed);
    if (dos_close(track, track_path) != 0)
      return fail_read(bank, 0, uint16_t(i + 1), error_code::kWriteFailed);
    entries[i].length = uint32_t(samples);
  }
  dos_close_quietly(bank, path);

  // The new document is whole: it replaces the open one.
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  bool adopted = adopt_staged_tracks(count);
  track_count = count;
  for (uint16_t i = 0; i < count; ++i) track_table[i] = entries[i];
  if (!adopted) {
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
    return error_code::kNoTemporary;
  }
  current_track = 0;
  // Until track 0 is loaded the work area holds the decoder's buffers: a voice 0 that does
  // not fit must not stay current, or the next store would write them in its place.
  if (ErrorCode r = select_track(0); r != error_code::kNone) {
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
    return r;
  }
  return error_code::kNone;
}

ErrorCode write_pvi_file(const char* name) {
  if (track_count > PviHeader::kVoices) return error_code::kTooManyForPvi;
  if (ErrorCode r = store_track(current_track); r != error_code::kNone) return r;
  SaveFile save;
  if (begin_save(save, name) != 0) return error_code::kCannotOpen;

  PviHeader header;
  header.voice_count = uint8_t(track_count);
  uint8_t bytes[PviHeader::kBytes];
  encode_pvi_header(header, bytes);
  bool ok = dos_write(save.handle, bytes, sizeof bytes, name) == 0;
  uint32_t address = 0;  // in 32-byte units
  for (uint16_t i = 0; ok && i < track_count; ++i) {
    uint32_t length = track_table[i].length;
    header.start[i] = uint16_t(address);
    int64_t written = 0;
    if (length != 0) {
      const char* track_path = track_file_name(i);
      uint16_t track = 0;
      if (dos_open(track_path, kReadOnly, &track) != 0) {
        ok = false;
        break;
      }
      map_windows();
      adpcm_reset(kPviTrackRate, kPviTrackRate);
      written = encode_track(track, save.handle, length, name);
      dos_close_quietly(track, track_file_name(i));
    }
    // Every voice ends after it starts: a track that gives no ADPCM byte (empty, or a
    // single sample) becomes one silent unit.
    if (written == 0) written = write_silent_unit(save.handle, name);
    // Voice addresses are 16-bit: a bank holds at most 2 MB of ADPCM data, and a voice of
    // 65536 units would end where it starts less one, the form of an empty voice.
    uint64_t units = written < 0 ? 0 : uint64_t(written) / kPviUnitBytes;
    if (written < 0 || units >= kMaxUnits || address + units > kMaxUnits) {
      ok = false;
      break;
    }
    address += uint32_t(units);
    header.end[i] = uint16_t(address - 1);
  }
  if (ok) {
    encode_pvi_header(header, bytes);
    ok = dos_seek(save.handle, 0, 0) == 0 && dos_write(save.handle, bytes, sizeof bytes, name) == 0;
  }
  if (!ok) {
    abandon_save(save);
    return save_failed(2 * kWorkPageBytes);
  }
  if (!finish_save(save)) return save_failed(2 * kWorkPageBytes);
  return reselect_current_track(2 * kWorkPageBytes);
}
