#include "convert/stream.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dos/file_services.hpp"
#include "edit/sample_kernels.hpp"
#include "formats/file_names.hpp"
#include "formats/raw_file.hpp"
#include "formats/safe_save.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "tracks/track_store.hpp"

namespace convert {

namespace {

constexpr uint8_t kReadOnly = 0;
// Even, so that a 16-bit sample never straddles two blocks.
constexpr uint16_t kBlockBytes = 32768;

// The input handle, closed however the stream ends.
struct Handle {
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  uint16_t id = 0;
  bool open = false;
  ~Handle() {
    if (open) dos_close_quietly(id, "");
  }
};

// One track of an input: where its samples lie, and the entry the editor's reader makes.
struct Piece {
  uint32_t at = 0;
  TrackEntry entry;
  bool wave_encoding = false;  // the file's samples are in the WAVE encoding
};

bool same_piece(const Piece& a, const Piece& b) {
  uint8_t x[TrackEntry::kBytes], y[TrackEntry::kBytes];
  encode_track_entry(a.entry, x);
  encode_track_entry(b.entry, y);
  return a.at == b.at && a.wave_encoding == b.wave_encoding && std::memcmp(x, y, sizeof x) == 0;
}

// An open input and its tracks as the reader takes them.
struct Source {
  Handle file;
  VxHeader header;  // a VX document's, which its save writes back
  std::vector<Piece> pieces;
};

bool open_input(const char* path, Source& s) {
  s.file.open = dos_open(path, kReadOnly, &s.file.id) == 0;
  return s.file.open;
}

// A WAVE file the reader takes whole: its header checked, its data all there.
bool open_wave(const std::string& name, const std::string& track_name, Source& s) {
  char path[kReaderPathBytes];
  if (!reader_path(path, name.c_str(), "WAV") || !open_input(path, s)) return false;
  WaveData wave;
  if (check_wave_file(s.file.id, "", &wave) != error_code::kNone || !wave.read_whole) return false;
  // A file that lacks some of its samples is warned about on the loading path.
  if (wave.present < wave.track.length) return false;
  Piece p;
  p.at = wave.samples_at;
  p.entry = wave.track;
  set_track_name(p.entry, track_name.empty() ? base_name(name.c_str()) : track_name.c_str());
  p.wave_encoding = true;
  s.pieces.push_back(p);
  return true;
}

bool open_raw(const std::string& name, const std::string& track_name, uint8_t bits, Source& s) {
  char path[kReaderPathBytes];
  if (!reader_path(path, name.c_str(), "PC8") || !open_input(path, s)) return false;
  uint32_t size = dos_file_size(s.file.id);
  if (check_raw_size(size) != error_code::kNone) return false;
  Piece p;
  p.entry.length = size;
  p.entry.channels = 1;
  p.entry.bits = bits;
  p.entry.rate_index = kRawRateIndex;
  set_track_name(p.entry, track_name.empty() ? base_name(name.c_str()) : track_name.c_str());
  s.pieces.push_back(p);
  return true;
}

// A VX document the reader loads without a complaint, every track whole.
bool open_vx(const std::string& name, Source& s) {
  char path[kReaderPathBytes];
  if (!reader_path(path, name.c_str(), "VX ")) return false;
  trim_trailing_blanks(path);
  if (!open_input(path, s)) return false;
  std::vector<uint8_t> directory(kVxMaxDirectoryBytes);
  VxContents vx;
  if (check_vx_file(s.file.id, "", directory.data(), &vx) != error_code::kNone || !vx.read_whole)
    return false;
  // Samples a document lacks are the loading path's to warn about.
  if (vx.missing_bytes != 0) return false;
  s.header = vx.header;
  for (uint16_t i = 0; i < vx.header.track_count; ++i) {
    Piece p;
    p.entry = decode_track_entry(directory.data() + size_t(i) * TrackEntry::kBytes);
    // An empty track may name a place past the data area (the reader never reads there):
    // such a document is left to the loading path.
    if (p.entry.data_offset > vx.data_area_bytes) return false;
    p.at = uint32_t(vx.data_at + p.entry.data_offset);
    s.pieces.push_back(p);
  }
  return true;
}

bool open_source(const StreamInput& in, Source& s) {
  switch (in.format) {
    case Format::wav:
      return open_wave(in.dos_name, in.track_name, s);
    case Format::pc8:
      return open_raw(in.dos_name, in.track_name, 8, s);
    case Format::phl:
      return open_raw(in.dos_name, in.track_name, 16, s);
    case Format::vx:
      return open_vx(in.dos_name, s);
    case Format::pvi:
      break;
  }
  return false;
}

// What a writer of one track puts before its samples, and how many of them it writes: the
// save's rules (no half 16-bit sample; PC8 and PHL only of their own width). False: the
// writer refuses the track.
bool track_head(Format out, const TrackEntry& track, std::vector<uint8_t>& head, uint32_t& bytes) {
  bytes = track.length;
  if (track.bits == 16) bytes &= ~uint32_t(1);
  if (out == Format::wav) {
    head.resize(WaveHeader::kBytes);
    encode_wave_header(track.channels, track.bits, kRateTable[track.rate_index % kRateCount], bytes,
                       head.data());
    return true;
  }
  return track.bits == (out == Format::pc8 ? 8 : 16);
}

// What the output takes from an input: `bytes` samples from `at`, changed to the other
// encoding when `convert`.
struct Copy {
  size_t input;
  uint32_t at, bytes;
  bool convert;
  uint8_t bits;
};

struct Plan {
  std::vector<std::vector<Piece>> pieces;  // of each input, as first opened
  std::vector<uint8_t> head;
  std::vector<Copy> copies;
  bool pad = false;  // a WAVE's odd data length
};

// The WAVE encoding is the file's only: the work area, PC8, PHL and VX hold the other.
Copy copy_of(size_t input, const Piece& p, uint32_t bytes, Format out) {
  return Copy{input, p.at, bytes, p.wave_encoding != (out == Format::wav), p.entry.bits};
}

// A VX document of every piece in turn, each of even length, laid out one after the other
// (the header of a VX input written back, as its save does).
void plan_document(const VxHeader& from, Plan& plan) {
  VxHeader header = from;
  header.magic[0] = 'V';
  header.magic[1] = 'X';
  header.version = VxHeader::kVersion;
  header.track_count = 0;
  std::vector<uint8_t> directory;
  uint32_t total = 0;
  for (size_t i = 0; i < plan.pieces.size(); ++i) {
    for (const Piece& p : plan.pieces[i]) {
      TrackEntry e = p.entry;
      e.data_offset = total;
      e.length &= ~uint32_t(1);
      total += e.length;
      directory.resize(directory.size() + TrackEntry::kBytes);
      encode_track_entry(e, directory.data() + directory.size() - TrackEntry::kBytes);
      plan.copies.push_back(copy_of(i, p, e.length, Format::vx));
      ++header.track_count;
    }
  }
  header.total_length = total;
  plan.head.resize(VxHeader::kBytes);
  encode_vx_header(header, plan.head.data());
  plan.head.insert(plan.head.end(), directory.begin(), directory.end());
}

// The one track a format of one track takes: a VX input's track asked for (or its only
// one), which must fit the work area as it is loaded there; any other input's only track.
bool plan_track(const StreamJob& job, Plan& plan) {
  const std::vector<Piece>& pieces = plan.pieces[0];
  size_t index = 0;
  if (job.inputs[0].format == Format::vx) {
    if (job.track == 0 ? pieces.size() != 1 : job.track > pieces.size()) return false;
    index = job.track == 0 ? 0 : job.track - 1;
    if (pieces[index].entry.length > work_area_bytes()) return false;
  } else if (job.track != 0) {
    return false;
  }
  uint32_t bytes = 0;
  if (!track_head(job.out, pieces[index].entry, plan.head, bytes)) return false;
  plan.copies.push_back(copy_of(0, pieces[index], bytes, job.out));
  plan.pad = job.out == Format::wav && (bytes & 1);
  return true;
}

// Opens every input once to see what it holds and what the output takes of it.
bool plan_job(const StreamJob& job, Plan& plan) {
  VxHeader header;
  for (const StreamInput& in : job.inputs) {
    Source s;
    if (!open_source(in, s)) return false;
    if (in.format == Format::vx) header = s.header;
    plan.pieces.push_back(std::move(s.pieces));
  }
  if (job.out != Format::vx) return plan_track(job, plan);
  plan_document(header, plan);
  return true;
}

// A copy's samples from the input's position to the save (a file cut short since it was
// opened gives silence, as the reader makes it).
bool copy_samples(uint16_t from, uint16_t to, const Copy& copy, std::vector<uint8_t>& block,
                  const char* name) {
  for (uint32_t left = copy.bytes; left != 0;) {
    uint16_t n = uint16_t(left < block.size() ? left : block.size());
    uint16_t got = 0;
    if (dos_read(from, block.data(), n, "", &got) != 0) return false;
    if (got < n) std::memset(block.data() + got, 0, n - got);
    if (copy.convert) convert_encoding_bytes(block.data(), block.data(), n, copy.bits);
    if (dos_write(to, block.data(), n, name) != 0) return false;
    left -= n;
  }
  return true;
}

}  // namespace

bool job_streams(const std::vector<Format>& inputs, Format out) {
  auto single = [](Format f) { return f == Format::wav || f == Format::pc8 || f == Format::phl; };
  if (inputs.empty() || inputs.size() > kMaxTracks) return false;
  if (inputs.size() == 1)
    return (single(inputs[0]) || inputs[0] == Format::vx) && (single(out) || out == Format::vx);
  return out == Format::vx && std::all_of(inputs.begin(), inputs.end(), single);
}

std::optional<TrackEntry> plain_track(const StreamInput& in) {
  Source s;
  if (in.format == Format::vx || !open_source(in, s)) return std::nullopt;
  return s.pieces[0].entry;
}

bool stream_job(const StreamJob& job) {
  std::vector<Format> formats;
  for (const StreamInput& in : job.inputs) formats.push_back(in.format);
  if (!job_streams(formats, job.out)) return false;
  Plan plan;
  if (!plan_job(job, plan)) return false;

  const char* name = job.out_dos_name.c_str();
  SaveFile save;
  if (begin_save(save, name) != 0) return false;
  bool ok =
      plan.head.empty() || dos_write(save.handle, plan.head.data(), uint16_t(plan.head.size()), name) == 0;
  std::vector<uint8_t> block(kBlockBytes);
  auto copy = plan.copies.begin();
  for (size_t i = 0; ok && i < job.inputs.size(); ++i) {
    // Each input again, closed before the save ends; one that changed since streams not.
    Source s;
    ok = open_source(job.inputs[i], s) && s.pieces.size() == plan.pieces[i].size() &&
         std::equal(s.pieces.begin(), s.pieces.end(), plan.pieces[i].begin(), same_piece);
    for (; ok && copy != plan.copies.end() && copy->input == i; ++copy) {
      ok = dos_seek(s.file.id, 0, copy->at) == 0 && copy_samples(s.file.id, save.handle, *copy, block, name);
    }
  }
  const uint8_t pad = 0;
  if (ok && plan.pad) ok = dos_write(save.handle, &pad, 1, name) == 0;
  if (!ok) {
    abandon_save(save);
    return false;
  }
  return finish_save(save);
}

}  // namespace convert
