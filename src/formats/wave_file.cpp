/*
 * Loads a RIFF WAVE file into the current track and writes a byte range of that track as a new
 * file. Reading goes from the fixed header to the data chunk's head and a size check against the
 * work area before it loads a sample, and the track's entry is filled in last. Writing goes
 * through a SaveFile that, once begun, is either abandoned or finished.
 */
#include "formats/wave_file.hpp"

#include <cstring>

#include "dos/file_services.hpp"
#include "edit/sample_kernels.hpp"
#include "formats/safe_save.hpp"
#include "machine/bytes.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace {

constexpr uint8_t kReadOnly = 0;
constexpr size_t kChunkHeaderBytes = 8;  // an id and a 32-bit size
constexpr size_t kChunkSizeAt = 4;
constexpr char kRiffId[] = "RIFF";
constexpr char kWaveFmtId[] = "WAVEfmt ";
constexpr char kDataId[] = "data";
constexpr uint16_t kPcmTag = 1;
// Must stay the place of 11030 in kRateTable; reordering the table means changing this too.
constexpr RateIndex k11030Index = 4;

// The index of the file's rate, or -1.
int rate_index_of(uint32_t rate_hz) {
  for (RateIndex i = 0; i < kRateCount; ++i) {
    if (kRateTable[i] == rate_hz) return i;
  }
  return rate_hz == WaveHeader::kRate11025 ? k11030Index : -1;
}

// Error exits between opening the file and loading its samples pass through here, so the handle is
// closed before the code goes back.
ErrorCode fail(uint16_t file, const char* name, ErrorCode code) {
  dos_close_quietly(file, name);
  return code;
}

}  // namespace

void encode_wave_header(uint16_t channels, uint16_t bits, uint32_t rate_hz, uint32_t n, uint8_t* b) {
  using H = WaveHeader;
  uint16_t block = uint16_t(bits / 8 * channels);
  std::memcpy(b + H::kRiffAt, kRiffId, 4);  // NOLINT(bugprone-not-null-terminated-result): a chunk tag
  // The RIFF size counts all that follows its own 8 bytes, the pad byte too, while the data size
  // below leaves the pad out. For n = 5 it is 5 + 1 + 36 = 42, in a file of 50 bytes.
  pc98::put_le32(b + H::kRiffSizeAt, n + (n & 1) + uint32_t(H::kBytes - kChunkHeaderBytes));
  std::memcpy(b + H::kWaveFmtAt, kWaveFmtId, 8);  // NOLINT(bugprone-not-null-terminated-result): a chunk tag
  pc98::put_le32(b + H::kFormatSizeAt, H::kFormatBytes);
  pc98::put_le16(b + H::kTagAt, kPcmTag);
  pc98::put_le16(b + H::kChannelsAt, channels);
  pc98::put_le32(b + H::kRateAt, rate_hz);
  pc98::put_le32(b + H::kBytesPerSecondAt, rate_hz * block);
  pc98::put_le16(b + H::kBlockAt, block);
  pc98::put_le16(b + H::kBitsAt, bits);
  std::memcpy(b + H::kDataIdAt, kDataId, 4);  // NOLINT(bugprone-not-null-terminated-result): a chunk tag
  pc98::put_le32(b + H::kDataSizeAt, n);
}

WaveHeader decode_wave_header(const uint8_t* b) {
  using H = WaveHeader;
  WaveHeader h;
  h.tagged =
      std::memcmp(b + H::kRiffAt, kRiffId, 4) == 0 && std::memcmp(b + H::kWaveFmtAt, kWaveFmtId, 8) == 0;
  h.format_bytes = pc98::get_le32(b + H::kFormatSizeAt);
  h.channels = pc98::get_le16(b + H::kChannelsAt);
  h.rate_hz = pc98::get_le32(b + H::kRateAt);
  h.bits = pc98::get_le16(b + H::kBitsAt);
  return h;
}

ErrorCode check_wave_header(const WaveHeader& h) {
  // The tags come first: without them the other fields are arbitrary bytes and their codes would
  // mislead.
  if (!h.tagged) return error_code::kNotWave;
  if ((h.channels != 1 && h.channels != 2) || (h.bits != 8 && h.bits != 16))
    return error_code::kUnsupportedFormat;
  if (rate_index_of(h.rate_hz) < 0) return error_code::kUnsupportedRate;
  return error_code::kNone;
}

ErrorCode read_wave_file(const char* name) {
  char path[kSavePathBytes + 8];
  if (std::strlen(name) > kSavePathBytes) return error_code::kCannotOpen;
  add_default_extension(path, name, "WAV");
  uint16_t file = 0;
  if (dos_open(path, kReadOnly, &file) != 0) return error_code::kCannotOpen;
  uint32_t size = dos_file_size(file);
  if (size == kDosNoSize)
    return fail(file, path, error_code::kReadFailed);  // 4 GiB or more: DOS cannot measure it
  if (size < WaveHeader::kFixedReadBytes) return fail(file, path, error_code::kNotWave);
  uint8_t b[WaveHeader::kFixedReadBytes];
  if (dos_read(file, b, sizeof b, path) != 0) return fail(file, path, error_code::kReadFailed);
  const WaveHeader header = decode_wave_header(b);
  if (ErrorCode r = check_wave_header(header); r != error_code::kNone) return fail(file, path, r);
  const uint16_t channels = header.channels;
  const uint16_t bits = header.bits;
  const int rate = rate_index_of(header.rate_hz);

  // A format size of 18 puts the chunk at 38. The sum is kept in 64 bits so that a huge format
  // size cannot wrap round and pass the next check; only after it is the offset narrowed for the
  // seek.
  const uint64_t data_chunk_at = header.data_chunk_at();
  if (data_chunk_at + kChunkHeaderBytes > size) return fail(file, path, error_code::kNotWave);
  if (dos_seek(file, 0, uint32_t(data_chunk_at)) != 0) return fail(file, path, error_code::kReadFailed);
  uint8_t chunk[kChunkHeaderBytes];
  if (dos_read(file, chunk, sizeof chunk, path) != 0) return fail(file, path, error_code::kReadFailed);
  if (std::memcmp(chunk, kDataId, 4) != 0) return fail(file, path, error_code::kNotWave);
  uint32_t n = pc98::get_le32(chunk + kChunkSizeAt);
  // Rounds up without adding to n, which could overflow: exactly one page gives 1, one byte more
  // gives 2. An empty track still takes a page.
  uint32_t pages = n == 0 ? 1 : ((n - 1) >> kWorkPageShift) + 1;
  if (pages > work_pages) return fail(file, path, error_code::kNoEmsRoom);

  // Samples the file does not hold read as silence, not as what the work area held.
  uint64_t in_file = size - (data_chunk_at + kChunkHeaderBytes);
  // in_file cannot go below zero, as the chunk's head was found to lie within the file. With n =
  // 1000 and 600 bytes left, present is 600 and the other 400 become silence.
  uint32_t present = in_file < n ? uint32_t(in_file) : n;
  const PageConversion to_internal{convert_encoding_bytes, uint8_t(bits)};
  uint32_t got = 0;
  int r = read_keeping_current_track(file, present, path, &got, to_internal);
  dos_close_quietly(file, path);
  if (r != 0) return error_code::kReadFailed;
  if (got < present) present = got;  // the file was cut short while it was read
  // The track is n bytes even when the file holds fewer.
  discard_cut_buffer_under(n);
  // Clearing starts at a whole sample: with 16 bits and present = 601 it starts at 600, so no
  // half-read sample stays. With 8 bits the mask changes nothing.
  if (present < n) clear_samples(present & ~uint32_t(bits / 8 - 1), n);
  // The odd last byte of 16-bit data is half a sample: silence.
  if (bits == 16 && (n & 1)) clear_samples(n - 1, n);

  TrackEntry& e = current_entry();
  // The entry changes only now, after the load succeeded, so the failures above return before its
  // format is touched.
  e.data_offset = 0;
  e.length = n;
  e.channels = uint8_t(channels);
  e.bits = uint8_t(bits);
  e.rate_index = RateIndex(rate);
  set_track_name(e, base_name(name));
  prepare_track(0);
  return error_code::kNone;
}

ErrorCode write_wave_file(const char* name, uint32_t start, uint32_t end) {
  SaveFile save;
  if (begin_save(save, name) != 0) return error_code::kCannotOpen;
  const TrackEntry& e = current_entry();
  // Half a 16-bit sample is no sample: every writer leaves an odd last byte out (else the
  // byte swap would fetch it from beyond the track).
  if (e.bits == 16) end = start + ((end - start) & ~uint32_t(1));
  uint32_t n = end - start;
  uint8_t header[WaveHeader::kBytes];
  // The remainder keeps the lookup inside the table whatever index the entry holds.
  encode_wave_header(e.channels, e.bits, kRateTable[e.rate_index % kRateCount], n, header);
  bool ok = dos_write(save.handle, header, sizeof header, name) == 0;
  ok = ok &&
       write_work_range(save.handle, start, end, name, PageConversion{convert_encoding_bytes, e.bits}) == 0;
  const uint8_t pad = 0;
  // Chunks are padded to an even length. Only 8-bit data can still be odd here.
  if (ok && (n & 1)) ok = dos_write(save.handle, &pad, 1, name) == 0;
  if (!ok) {
    abandon_save(save);
    return error_code::kWriteFailed;
  }
  return finish_save(save) ? error_code::kNone : error_code::kWriteFailed;
}
