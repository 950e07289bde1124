// quivar-convert: converts between the program's five file formats with the program's own
// readers and writers, on a machine without window or sound. Each file's directory becomes
// a drive of the machine, and the file is named to DOS by the one DOS name that designates
// exactly it; a host name that no DOS name designates, or that DOS would take for another
// file, is refused rather than guessed at.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/messages.hpp"
#include "core/options.hpp"
#include "dos/file_services.hpp"
#include "formats/pvi_file.hpp"
#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "machine/dos.hpp"
#include "machine/machine.hpp"
#include "machine/settings.hpp"
#include "machine/sjis.hpp"
#include "quivar_version.hpp"
#include "shell/program_state.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kConverterEmsPages = 16384;  // a 256 MB work area; untouched pages cost nothing
constexpr RateIndex kPviRateIndex = 3;

const char kUsage[] =
    "usage: quivar-convert [--track N] INPUT... OUTPUT\n"
    "       quivar-convert --info FILE\n"
    "\n"
    "Converts sample files between the formats of QUIVAR, chosen by their extensions\n"
    "(.VX .PVI .PC8 .PHL .WAV, any case), with the editor's own readers and writers.\n"
    "\n"
    "  INPUT... OUTPUT  one input converts to the output; several single-track inputs\n"
    "                   (PC8, PHL, WAV) make one VX or PVI document, a track each\n"
    "  --track N        the track (from 1) of a VX or PVI input for a PC8, PHL or WAV output\n"
    "  --info FILE      lists the tracks: number, name, bits, channels, rate, length in bytes\n"
    "  --help           shows this text\n"
    "  --version        shows the version\n"
    "\n"
    "Samples are not converted: PC8 takes 8-bit and PHL 16-bit tracks, and PVI takes 8-bit\n"
    "mono tracks at 16540 Hz. PC8 and PHL files load as mono 16540 Hz. On an error the\n"
    "editor's message is printed and the exit status is 1.\n";

enum class Format : uint8_t { vx, pvi, pc8, phl, wav };

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::optional<Format> format_of(const std::string& path) {
  std::string ext = fs::path(path).extension().string();
  for (char& c : ext) c = char(std::toupper(uint8_t(c)));
  if (ext == ".VX") return Format::vx;
  if (ext == ".PVI") return Format::pvi;
  if (ext == ".PC8") return Format::pc8;
  if (ext == ".PHL") return Format::phl;
  if (ext == ".WAV") return Format::wav;
  return std::nullopt;
}

bool is_document(Format f) { return f == Format::vx || f == Format::pvi; }

std::string utf8(const std::string& sjis) { return pc98::sjis_to_utf8(sjis); }

// The drives of the machine: A: holds the track files, B: .. H: the files' directories.
class DriveMap {
 public:
  struct Place {
    int drive = 0;
    std::string host_name;  // UTF-8
    std::string host_path;
  };

  explicit DriveMap(const std::string& scratch) { settings_.drives[0] = scratch; }

  Place place(const std::string& host_path) {
    fs::path p = fs::absolute(host_path);
    std::string dir = fs::weakly_canonical(p.parent_path()).string();
    auto it = drives_.find(dir);
    if (it == drives_.end()) {
      int drive = int(drives_.size()) + 1;
      if (drive >= pc98::Settings::kDriveCount) throw Failure("the files lie in more than 7 directories");
      settings_.drives[drive] = dir;
      it = drives_.emplace(dir, drive).first;
    }
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") throw Failure(host_path + ": not a file name");
    return Place{it->second, name, dir + "/" + name};
  }

  const pc98::Settings& settings() const { return settings_; }

 private:
  pc98::Settings settings_;
  std::map<std::string, int> drives_;
};

bool same_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
         });
}

// The DOS path ("B:SONG~1.VX") that designates exactly the host file, or a refusal naming it.
// An input that is not there under its exact name is read as DOS reads the name, when that
// is a file whose name differs from it in case only.
std::string dos_name_of(pc98::Dos& dos, const std::string& file, const DriveMap::Place& place, bool input) {
  std::string drive(1, char('A' + place.drive));
  std::string name = dos.dos_name_for_host(place.drive, place.host_name);
  if (name.empty()) {
    std::optional<std::string> sjis = pc98::utf8_to_sjis(place.host_name);
    std::string other = sjis ? dos.host_path_of(drive + ":\\" + *sjis) : "";
    fs::path other_path(other);
    if (input && !other.empty() && other_path.parent_path() == fs::path(place.host_path).parent_path() &&
        same_ignoring_case(other_path.filename().string(), place.host_name) && fs::exists(other_path))
      name = dos.dos_name_for_host(place.drive, other_path.filename().string());
  }
  if (name.empty()) {
    std::optional<std::string> sjis = pc98::utf8_to_sjis(place.host_name);
    std::string other = sjis ? dos.host_path_of(drive + ":\\" + *sjis) : "";
    if (!other.empty() && other != place.host_path && fs::exists(other))
      throw Failure(file + ": DOS would take this name for another file, " +
                    fs::path(other).filename().string() + " (rename the file)");
    throw Failure(file +
                  ": no DOS name can designate this file (rename it: a DOS name holds no \\, * or ?, " +
                  "no blank before the dot, and only characters of Shift-JIS)");
  }
  if (name.size() > 300) throw Failure(file + ": the name is too long");
  return drive + ":" + name;
}

uint32_t le32_at(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

// The samples a file declares and the bytes of them it holds, for the formats that declare a
// size (WAV and VX); nullopt when it holds all it declares or cannot be read here.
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
    if (format_bytes > WaveHeader::kFormatBytes) chunk += format_bytes - WaveHeader::kFormatBytes;
    uint8_t n[8];
    if (std::fseek(in, long(chunk), SEEK_SET) == 0 && std::fread(n, 1, 8, in) == 8) {
      declared = uint32_t(n[4]) | uint32_t(n[5]) << 8 | uint32_t(n[6]) << 16 | uint32_t(n[7]) << 24;
      held = std::min<uint64_t>(declared, size - std::min<uint64_t>(size, chunk + 8));
    }
  } else if (f == Format::vx && head.size() >= VxHeader::kBytes) {
    VxHeader h = decode_vx_header(reinterpret_cast<const uint8_t*>(head.data()));
    uint64_t directory_end = VxHeader::kBytes + uint64_t(h.track_count) * TrackEntry::kBytes;
    if (directory_end <= head.size()) {
      uint64_t data_area = size - directory_end;
      for (uint16_t i = 0; i < h.track_count; ++i) {
        TrackEntry e = decode_track_entry(reinterpret_cast<const uint8_t*>(head.data()) + VxHeader::kBytes +
                                          size_t(i) * TrackEntry::kBytes);
        declared += e.length;
        if (e.data_offset < data_area) held += std::min<uint64_t>(e.length, data_area - e.data_offset);
      }
    }
  }
  std::fclose(in);
  if (held >= declared) return std::nullopt;
  return std::make_pair(declared, held);
}

[[noreturn]] void fail_with(const std::string& file, ErrorCode code) {
  throw Failure(file + ": " + utf8(error_message(code)));
}

void check(const std::string& file, ErrorCode code) {
  if (code != error_code::kNone) fail_with(file, code);
}

ErrorCode read_file(Format f, const std::string& name) {
  switch (f) {
    case Format::vx:
      return read_vx_file(name.c_str());
    case Format::pvi:
      return read_pvi_file(name.c_str());
    case Format::pc8:
      return read_raw_file(name.c_str(), 8);
    case Format::phl:
      return read_raw_file(name.c_str(), 16);
    case Format::wav:
      return read_wave_file(name.c_str());
  }
  return error_code::kUnknown;
}

// A new track after the last one becomes current.
void append_track() {
  if (track_count >= kMaxTracks) throw Failure("a document holds at most 990 tracks");
  if (ErrorCode r = store_track(current_track); r != error_code::kNone) fail_with("track file", r);
  current_track = track_count++;
  prepare_track(PT_INIT_ENTRY);
}

// The name padded to 8 columns: a Shift-JIS byte is one column of a terminal, as on the
// PC-98 screen (double-byte characters are full width).
std::string track_name(const TrackEntry& e) {
  size_t n = strnlen(e.name, kTrackNameBytes);
  return utf8(std::string(e.name, n)) + std::string(kTrackNameBytes - n, ' ');
}

void print_info(const std::string& file) {
  std::printf("%s: %u track%s\n", file.c_str(), unsigned(track_count), track_count == 1 ? "" : "s");
  for (uint16_t i = 0; i < track_count; ++i) {
    const TrackEntry& e = track_table[i];
    std::printf("%4u  %s  %2u bit  %s  %5u Hz  %u bytes\n", unsigned(i + 1), track_name(e).c_str(),
                unsigned(e.bits), e.channels == 2 ? "stereo" : "mono  ",
                unsigned(kRateTable[e.rate_index % kRateCount]), unsigned(e.length));
  }
}

struct Request {
  bool info = false;
  std::optional<unsigned> track;
  std::vector<std::string> files;
};

Request parse(int argc, char** argv) {
  Request r;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      std::exit(0);
    } else if (a == "--version") {
      std::fputs("quivar-convert (QUIVAR) " QUIVAR_VERSION "\n", stdout);
      std::exit(0);
    } else if (a == "--info") {
      r.info = true;
    } else if (a == "--track") {
      if (i + 1 >= argc) throw Failure("--track needs a number");
      char* end = nullptr;
      unsigned long n = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0' || n == 0 || n > kMaxTracks) throw Failure("--track needs a number from 1 to 990");
      r.track = unsigned(n);
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      throw Failure("unknown option " + a + " (see --help)");
    } else {
      r.files.push_back(a);
    }
  }
  if (r.info && r.files.size() != 1) throw Failure("--info takes one file");
  if (!r.info && r.files.size() < 2) throw Failure("give the input files and the output file (see --help)");
  for (const std::string& f : r.files) {
    if (!format_of(f)) throw Failure(f + ": not a .VX, .PVI, .PC8, .PHL or .WAV file");
  }
  return r;
}

void check_pvi_tracks() {
  for (uint16_t i = 0; i < track_count; ++i) {
    const TrackEntry& e = track_table[i];
    if (e.bits != 8 || e.channels != 1 || e.rate_index != kPviRateIndex) {
      throw Failure("PVI holds 8-bit mono voices at 16540 Hz, but track " + std::to_string(i + 1) + " is " +
                    std::to_string(e.bits) + "-bit " + (e.channels == 2 ? "stereo" : "mono") + " at " +
                    std::to_string(kRateTable[e.rate_index % kRateCount]) +
                    " Hz (samples are not converted)");
    }
  }
}

void run(const Request& request, const std::string& scratch) {
  DriveMap drives(scratch);
  std::vector<DriveMap::Place> places;
  for (const std::string& f : request.files) places.push_back(drives.place(f));

  pc98::Settings settings = drives.settings();
  settings.host = pc98::HostKind::headless;
  settings.ems_pages = kConverterEmsPages;
  settings.board86_id.reset();
  settings.av_driver = false;
  settings.bus_mouse = false;
  settings.mouse_driver = false;
  pc98::Machine machine(settings, pc98::ClockMode::virtual_time);
  pc98::CurrentMachine current(machine);
  reset_program_state();
  if (allocate_track_store() != StoreSetupFailure::none)
    throw Failure("the machine has no memory for the tracks");
  record_start_directory();
  disk_error_prompt_enabled = 0;  // no one to answer the prompt: errors are reported at once
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  std::vector<std::string> names;
  for (size_t i = 0; i < places.size(); ++i) {
    bool input = request.info || i + 1 < places.size();
    names.push_back(dos_name_of(machine.dos(), request.files[i], places[i], input));
  }

  struct Cleanup {
    ~Cleanup() {
      delete_track_files();
      release_work_area();
    }
  } cleanup;

  size_t input_count = request.info ? 1 : names.size() - 1;
  std::vector<Format> formats;
  for (const std::string& f : request.files) formats.push_back(*format_of(f));

  if (input_count > 1) {
    for (size_t i = 0; i < input_count; ++i) {
      if (is_document(formats[i]))
        throw Failure(request.files[i] + ": with several inputs each one must be a PC8, PHL or WAV file");
    }
  }
  for (size_t i = 0; i < input_count; ++i) {
    if (i > 0) append_track();
    check(request.files[i], read_file(formats[i], names[i]));
    // A single-track file's track is named as the editor names it: the upper-cased DOS name
    // without its extension (the reader has done so).
    // Loaded as the editor loads it (the missing samples silent), but the user hears of it.
    if (auto short_by = missing_samples(formats[i], places[i].host_path))
      std::fprintf(
          stderr,
          "quivar-convert: warning: %s declares %llu bytes of samples but holds %llu of them; the rest "
          "reads as silence\n",
          request.files[i].c_str(), static_cast<unsigned long long>(short_by->first),
          static_cast<unsigned long long>(short_by->second));
  }
  if (request.info) {
    print_info(request.files[0]);
    return;
  }

  const std::string& out_file = request.files.back();
  const std::string& out_name = names.back();
  Format out = formats.back();
  if (is_document(out)) {
    if (request.track) throw Failure("--track picks the track for a PC8, PHL or WAV output");
    if (out == Format::pvi) check_pvi_tracks();
    check(out_file, out == Format::vx ? write_vx_file(out_name.c_str()) : write_pvi_file(out_name.c_str()));
    return;
  }

  if (input_count > 1) throw Failure(out_file + ": several tracks need a VX or PVI output");
  if (request.track) {
    if (!is_document(formats[0])) throw Failure("--track picks a track of a VX or PVI input");
    if (*request.track > track_count)
      throw Failure(request.files[0] + " has " + std::to_string(track_count) + " track(s), not " +
                    std::to_string(*request.track));
    check(request.files[0], select_track(uint16_t(*request.track - 1)));
  } else if (track_count > 1) {
    throw Failure(request.files[0] + " has " + std::to_string(track_count) +
                  " tracks: choose one with --track N");
  }
  uint32_t length = current_entry().length;
  ErrorCode r = out == Format::wav ? write_wave_file(out_name.c_str(), 0, length)
                                   : write_raw_file(out_name.c_str(), out == Format::pc8 ? 8 : 16, 0, length);
  check(out_file, r);
}

}  // namespace

int main(int argc, char** argv) {
  std::string scratch;
  int status = 0;
  try {
    Request request = parse(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quivar-convert-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw Failure("cannot make a scratch directory in " + pattern);
    scratch = buffer.data();
    run(request, scratch);
  } catch (const Failure& e) {
    std::fprintf(stderr, "quivar-convert: %s\n", e.what());
    status = 1;
  } catch (const pc98::ProgramExit& e) {
    status = e.status == 0 ? 1 : e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quivar-convert: %s\n", e.what());
    status = 1;
  }
  if (!scratch.empty()) {
    std::error_code ec;
    fs::remove_all(scratch, ec);
  }
  return status;
}
