#include "convert/stream.hpp"

#include <cstring>
#include <vector>

#include "dos/file_services.hpp"
#include "edit/sample_kernels.hpp"
#include "formats/safe_save.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "machine/bytes.hpp"
#include "tracks/track_store.hpp"

namespace convert {

namespace {

constexpr uint8_t kReadOnly = 0;
constexpr size_t kChunkHeaderBytes = 8;
constexpr RateIndex kRawRate = 3;     // 16540 Hz
constexpr RateIndex k11030Index = 4;  // a file's 11025 Hz
// Even, so that a 16-bit sample never straddles two blocks.
constexpr uint16_t kBlockBytes = 32768;

// The input handle, closed however the stream ends.
struct Handle {
  uint16_t id = 0;
  bool open = false;
  ~Handle() {
    if (open) dos_close_quietly(id, "");
  }
};

// Where the track's samples lie in the input, and the entry the editor's reader would make.
struct Source {
  Handle file;
  uint32_t at = 0;
  TrackEntry entry;
  bool wave_encoding = false;  // the file's samples are in the WAVE encoding
};

bool read_exactly(uint16_t file, uint8_t* into, uint16_t n) {
  uint16_t got = 0;
  return dos_read(file, into, n, "", &got) == 0 && got == n;
}

int rate_index_of(uint32_t rate_hz) {
  for (RateIndex i = 0; i < kRateCount; ++i) {
    if (kRateTable[i] == rate_hz) return i;
  }
  return rate_hz == WaveHeader::kRate11025 ? k11030Index : -1;
}

// The path the reader opens: the name with its default extension.
bool reader_path(char* path, const std::string& name, const char* extension) {
  if (name.size() > size_t(kSavePathBytes)) return false;
  add_default_extension(path, name.c_str(), extension);
  return true;
}

bool open_input(const char* path, Source& s) {
  s.file.open = dos_open(path, kReadOnly, &s.file.id) == 0;
  return s.file.open;
}

// A WAVE file the reader takes whole: its header checked, its data all there.
bool open_wave(const std::string& name, Source& s) {
  char path[kSavePathBytes + 8];
  if (!reader_path(path, name, "WAV") || !open_input(path, s)) return false;
  uint32_t size = dos_file_size(s.file.id);
  if (size == kDosNoSize || size < WaveHeader::kFixedReadBytes) return false;
  uint8_t b[WaveHeader::kFixedReadBytes];
  if (dos_seek(s.file.id, 0, 0) != 0 || !read_exactly(s.file.id, b, sizeof b)) return false;
  const WaveHeader header = decode_wave_header(b);
  if (check_wave_header(header) != error_code::kNone) return false;
  const uint64_t chunk_at = header.data_chunk_at();
  if (chunk_at + kChunkHeaderBytes > size) return false;
  uint8_t chunk[kChunkHeaderBytes];
  if (dos_seek(s.file.id, 0, uint32_t(chunk_at)) != 0 || !read_exactly(s.file.id, chunk, sizeof chunk))
    return false;
  if (std::memcmp(chunk, "data", 4) != 0) return false;
  uint32_t n = pc98::get_le32(chunk + 4);
  uint32_t pages = n == 0 ? 1 : ((n - 1) >> kWorkPageShift) + 1;
  if (pages > work_pages) return false;
  // A file that lacks some of its samples is warned about on the loading path.
  if (size - (chunk_at + kChunkHeaderBytes) < n) return false;
  s.at = uint32_t(chunk_at + kChunkHeaderBytes);
  s.entry.length = n;
  s.entry.channels = uint8_t(header.channels);
  s.entry.bits = uint8_t(header.bits);
  s.entry.rate_index = RateIndex(rate_index_of(header.rate_hz));
  set_track_name(s.entry, base_name(name.c_str()));
  s.wave_encoding = true;
  return true;
}

bool open_raw(const std::string& name, uint8_t bits, Source& s) {
  char path[kSavePathBytes + 8];
  if (!reader_path(path, name, "PC8") || !open_input(path, s)) return false;
  uint32_t size = dos_file_size(s.file.id);
  if (size == kDosNoSize || size > work_area_bytes()) return false;
  s.at = 0;
  s.entry.length = size;
  s.entry.channels = 1;
  s.entry.bits = bits;
  s.entry.rate_index = kRawRate;
  set_track_name(s.entry, base_name(name.c_str()));
  return true;
}

bool valid_entry(const TrackEntry& e) {
  return (e.channels == 1 || e.channels == 2) && (e.bits == 8 || e.bits == 16) && e.rate_index < kRateCount;
}

// A VX document the reader loads without a complaint, every track whole, and the one track
// the output takes (`track` from 1; 0: the only one).
bool open_vx_track(const std::string& name, unsigned track, Source& s) {
  char path[kSavePathBytes + 8];
  if (!reader_path(path, name, "VX ")) return false;
  for (size_t n = std::strlen(path); n > 0 && path[n - 1] == ' ';) path[--n] = '\0';
  if (!open_input(path, s)) return false;
  uint32_t size = dos_file_size(s.file.id);
  if (size == kDosNoSize || size < VxHeader::kBytes) return false;
  uint8_t head[VxHeader::kBytes];
  if (dos_seek(s.file.id, 0, 0) != 0 || !read_exactly(s.file.id, head, sizeof head)) return false;
  const VxHeader header = decode_vx_header(head);
  if (check_vx_header(header) != error_code::kNone) return false;
  const uint16_t count = header.track_count;
  if (track == 0 ? count != 1 : track > count) return false;
  const uint32_t directory_bytes = uint32_t(count) * TrackEntry::kBytes;
  if (size - VxHeader::kBytes < directory_bytes) return false;
  std::vector<uint8_t> directory(directory_bytes);
  if (!read_exactly(s.file.id, directory.data(), uint16_t(directory_bytes))) return false;
  const uint64_t data_area = size - VxHeader::kBytes - directory_bytes;
  uint64_t needed = 0;
  for (uint16_t i = 0; i < count; ++i) {
    TrackEntry e = decode_track_entry(directory.data() + size_t(i) * TrackEntry::kBytes);
    if (!valid_entry(e) || e.data_offset > data_area || data_area - e.data_offset < e.length) return false;
    needed += e.length;
  }
  // The reader makes a track file of every track first, and refuses a document the drive
  // of the track files has no room for.
  if (needed > dos_free_space(uint8_t(start_directory[0] - 'A' + 1))) return false;
  if (decode_track_entry(directory.data()).length > work_area_bytes()) return false;
  s.entry = decode_track_entry(directory.data() + size_t(track == 0 ? 0 : track - 1) * TrackEntry::kBytes);
  if (s.entry.length > work_area_bytes()) return false;
  s.at = uint32_t(VxHeader::kBytes + directory_bytes + s.entry.data_offset);
  return true;
}

bool open_source(const StreamPair& pair, Source& s) {
  switch (pair.in) {
    case Format::wav:
      return open_wave(pair.in_dos_name, s);
    case Format::pc8:
      return open_raw(pair.in_dos_name, 8, s);
    case Format::phl:
      return open_raw(pair.in_dos_name, 16, s);
    case Format::vx:
      return open_vx_track(pair.in_dos_name, pair.track, s);
    case Format::pvi:
      break;
  }
  return false;
}

// What the output's writer puts before the samples, and how many of them it writes: the
// save's rules (no half 16-bit sample; a VX track of even length; PC8 and PHL only of
// their own width). False: the writer refuses the track.
bool output_head(Format out, const TrackEntry& track, std::vector<uint8_t>& head, uint32_t& bytes) {
  bytes = track.length;
  switch (out) {
    case Format::wav:
      if (track.bits == 16) bytes &= ~uint32_t(1);
      head.resize(WaveHeader::kBytes);
      encode_wave_header(track.channels, track.bits, kRateTable[track.rate_index % kRateCount], bytes,
                         head.data());
      return true;
    case Format::pc8:
    case Format::phl:
      if (track.bits != (out == Format::pc8 ? 8 : 16)) return false;
      if (track.bits == 16) bytes &= ~uint32_t(1);
      head.clear();
      return true;
    case Format::vx: {
      bytes &= ~uint32_t(1);
      VxHeader header;
      header.track_count = 1;
      header.total_length = bytes;
      TrackEntry entry = track;
      entry.data_offset = 0;
      entry.length = bytes;
      head.resize(VxHeader::kBytes + TrackEntry::kBytes);
      encode_vx_header(header, head.data());
      encode_track_entry(entry, head.data() + VxHeader::kBytes);
      return true;
    }
    case Format::pvi:
      break;
  }
  return false;
}

// The samples from the input's position to the save: `bytes` of them, changed to the
// other encoding when `convert` (a file cut short since it was checked gives silence, as
// the reader makes it).
bool copy_samples(uint16_t from, uint16_t to, uint32_t bytes, bool convert, uint8_t bits, const char* name) {
  std::vector<uint8_t> block(kBlockBytes);
  while (bytes != 0) {
    uint16_t n = uint16_t(bytes < kBlockBytes ? bytes : kBlockBytes);
    uint16_t got = 0;
    if (dos_read(from, block.data(), n, "", &got) != 0) return false;
    if (got < n) std::memset(block.data() + got, 0, n - got);
    if (convert) convert_encoding_bytes(block.data(), block.data(), n, bits);
    if (dos_write(to, block.data(), n, name) != 0) return false;
    bytes -= n;
  }
  return true;
}

}  // namespace

bool pair_streams(Format in, Format out) {
  auto single = [](Format f) { return f == Format::wav || f == Format::pc8 || f == Format::phl; };
  return (single(in) || in == Format::vx) && (single(out) || out == Format::vx) &&
         !(in == Format::vx && out == Format::vx);
}

bool stream_track(const StreamPair& pair) {
  if (!pair_streams(pair.in, pair.out)) return false;
  Source source;
  if (!open_source(pair, source)) return false;
  std::vector<uint8_t> head;
  uint32_t bytes = 0;
  if (!output_head(pair.out, source.entry, head, bytes)) return false;
  if (dos_seek(source.file.id, 0, source.at) != 0) return false;

  const char* name = pair.out_dos_name.c_str();
  SaveFile save;
  if (begin_save(save, name) != 0) return false;
  // The WAVE encoding is the file's only: the work area, PC8, PHL and VX hold the other.
  bool convert = source.wave_encoding != (pair.out == Format::wav);
  const uint8_t pad = 0;
  bool ok = head.empty() || dos_write(save.handle, head.data(), uint16_t(head.size()), name) == 0;
  ok = ok && copy_samples(source.file.id, save.handle, bytes, convert, source.entry.bits, name);
  if (ok && pair.out == Format::wav && (bytes & 1)) ok = dos_write(save.handle, &pad, 1, name) == 0;
  if (!ok) {
    abandon_save(save);
    return false;
  }
  dos_close_quietly(source.file.id, "");
  source.file.open = false;
  return finish_save(save);
}

}  // namespace convert
