// quivar-convert: converts between the program's five file formats with the program's own
// readers and writers, on a machine without window or sound (its drives are the files'
// directories: convert/dos_names.hpp), and brings any other audio file, read with
// libsndfile, to a track's shape on the way in (convert/shape.hpp, convert/render.hpp).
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

#include "convert/audio_source.hpp"
#include "convert/board_rates.hpp"
#include "convert/dos_names.hpp"
#include "convert/listing.hpp"
#include "convert/pvi_budget.hpp"
#include "convert/render.hpp"
#include "convert/request.hpp"
#include "convert/shape.hpp"
#include "convert/short_files.hpp"
#include "convert/stream.hpp"
#include "convert/text.hpp"
#include "convert/wave_probe.hpp"
#include "core/messages.hpp"
#include "core/options.hpp"
#include "dos/file_services.hpp"
#include "formats/pvi_file.hpp"
#include "formats/raw_file.hpp"
#include "formats/safe_save.hpp"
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

using convert::DriveMap;
using convert::Failure;
using convert::Format;
using convert::format_of;
using convert::is_document;
using convert::UsageError;

namespace {

// The most pages EMS counts (16-bit), about 1 GiB of work area; untouched pages cost nothing.
constexpr uint16_t kConverterEmsPages = 0xFFFF;
constexpr const char kScratchWave[] = "INPUT.WAV";  // in the scratch directory, drive A:

std::string utf8(const std::string& sjis) { return pc98::sjis_to_utf8(sjis); }
std::string shown(const std::string& name) { return convert::escape_controls(name); }

[[noreturn]] void fail_with(const std::string& file, ErrorCode code) {
  throw Failure(shown(file) + ": " + utf8(error_message(code)));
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

// The track name of an audio file the editor does not read: its host name without the
// extension, upper case, in Shift-JIS, cut to whole characters by set_track_name.
std::string audio_track_name(const std::string& host_name, const std::string& dos_name) {
  std::string stem = fs::path(host_name).stem().string();
  for (char& c : stem) c = char(std::toupper(uint8_t(c)));
  std::optional<std::string> sjis = pc98::utf8_to_sjis(stem);
  if (sjis && !sjis->empty()) return *sjis;
  return base_name(dos_name.c_str());
}

struct Input {
  std::string file;  // as the user gave it
  DriveMap::Place place;
  std::string dos_name;
  std::optional<Format> format;
};

// `rest` says what became of the samples the file lacks.
void warn_if_short(const Input& in, const char* rest = "the rest reads as silence") {
  if (!in.format) return;
  if (auto short_by = convert::missing_samples(*in.format, in.place.host_path))
    std::fprintf(stderr,
                 "quivar-convert: warning: %s declares %llu bytes of samples but holds %llu of them; %s\n",
                 shown(in.file).c_str(), static_cast<unsigned long long>(short_by->first),
                 static_cast<unsigned long long>(short_by->second), rest);
}

void note(const std::string& line) { std::fprintf(stderr, "quivar-convert: %s\n", line.c_str()); }

// The editor's WAVE reader refuses these for the layout, width or rate of a file that
// libsndfile reads; every other code (the file is missing, a read failed) stands.
bool wave_refusal_the_converter_mends(ErrorCode r) {
  using namespace error_code;
  return r == kUnsupportedFormat || r == kNoEmsRoom || r == kNotWave || r == kUnsupportedRate;
}

// What the editor shows of a file it has loaded as it stands: a short file's warning, and
// the listing when that is all that was asked.
void report_loaded(const Input& in, bool info) {
  warn_if_short(in);
  if (info) convert::print_document_info(in.file);
}

// Whether the editor's reader is tried on the file at all. For a PCM WAVE `editor_note` gets
// what the editor would refuse in it; the reader does not look at the format tag, so any
// other WAVE goes to libsndfile alone.
bool editor_may_read(const Input& in, std::string& editor_note) {
  if (in.format != Format::wav) return in.format.has_value();
  convert::WaveProbe probe = convert::probe_wave(in.place.host_path);
  if (!probe.pcm) return false;
  editor_note = convert::editor_refusal_note(probe);
  return true;
}

// Whether a track as the editor's reader makes it already has the shape the output wants.
bool track_fits(const Input& in, const TrackEntry& e, const convert::Wanted& wanted, Format out, bool info) {
  if (info || (!wanted.any() && out != Format::pvi)) return true;
  convert::AudioFormat as_track;
  as_track.rate_hz = kRateTable[e.rate_index % kRateCount];
  as_track.channels = e.channels;
  as_track.bits = as_track.precision_bits = e.bits;
  convert::ShapePlan plan = convert::plan_shape(in.file, as_track, wanted, out);
  return convert::shape_fits(plan.shape, e.rate_index, e.bits, e.channels);
}

// Reads the file with the editor's own reader where it takes it. True: the track stands as
// read. False: libsndfile reads the file instead, and `editor_note` keeps the editor's
// reason only where the converter's own lines do not say it.
bool load_with_editor(const Input& in, const convert::Wanted& wanted, Format out, bool info,
                      std::string& editor_note) {
  if (!editor_may_read(in, editor_note)) return false;
  // A file the reader takes whole whose track would not do is converted without loading it
  // first (it lacks no samples to warn about).
  std::optional<TrackEntry> plain = convert::plain_track({*in.format, in.dos_name});
  if (plain && !track_fits(in, *plain, wanted, out, info)) return false;
  ErrorCode r = read_file(*in.format, in.dos_name);
  if (r == error_code::kNone) {
    if (track_fits(in, current_entry(), wanted, out, info)) {
      report_loaded(in, info);
      return true;
    }
    // Converted from what the file holds: libsndfile reads no further.
    warn_if_short(in, "the converted track ends where they do");
    return false;
  }
  if (in.format != Format::wav || !wave_refusal_the_converter_mends(r)) fail_with(in.file, r);
  if (r != error_code::kNotWave) editor_note.clear();  // the width or the rate is the reason
  return false;
}

convert::AudioSource open_source(const Input& in) {
  if (in.format == Format::pc8 || in.format == Format::phl)
    return convert::AudioSource::open_raw(in.file, in.place.host_path, in.format == Format::pc8 ? 8 : 16);
  return convert::AudioSource::open(in.file, in.place.host_path);
}

std::string converted_track_name(const Input& in) {
  if (in.format == Format::wav) return base_name(in.dos_name.c_str());
  return audio_track_name(in.place.host_name, in.dos_name);
}

// QUIVAR_CONVERT_STREAM=0 sends every conversion through the work area (to compare the two
// and to measure what streaming saves).
bool streaming_allowed() {
  const char* v = std::getenv("QUIVAR_CONVERT_STREAM");
  return !(v && std::strcmp(v, "0") == 0);
}

// Renders the source to a WAVE of the track's shape in the scratch directory and loads that
// with the editor's reader, or streams it to `stream_to` when given (true: written); the
// scratch file goes however the load ends.
bool render_into_track(convert::AudioSource& source, const convert::Shape& shape, const Input& in,
                       const std::string& scratch, const std::string& name, const Input* stream_to) {
  std::string wave = scratch + "/" + kScratchWave;
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } remove{wave};
  convert::render_to_wave(source, shape, in.file, wave, work_area_bytes());
  std::string dos_wave = std::string("A:") + kScratchWave;
  if (stream_to && streaming_allowed() &&
      convert::stream_job({{{Format::wav, dos_wave, name}}, *stream_to->format, stream_to->dos_name, 0}))
    return true;
  check(in.file, read_wave_file(dos_wave.c_str()));
  set_track_name(current_entry(), name.c_str());
  return false;
}

// Reads the file with libsndfile (or as raw samples) and fits it to a track, or straight to
// `stream_to` (true: written).
bool convert_into_track(const Input& in, const convert::Wanted& wanted, Format out,
                        const std::string& scratch, bool info, const std::string& editor_note,
                        const Input* stream_to) {
  convert::AudioSource source = open_source(in);
  std::string name = converted_track_name(in);
  if (info) {
    TrackEntry named;
    set_track_name(named, name.c_str());
    convert::print_audio_info(in.file, source.format(), named);
    return false;
  }
  convert::ShapePlan plan = convert::plan_shape(in.file, source.format(), wanted, out);
  if (!editor_note.empty()) note(shown(in.file) + ": " + editor_note);
  for (const std::string& line : plan.notes) note(line);
  return render_into_track(source, plan.shape, in, scratch, name, stream_to);
}

// Loads one input into the current track (VX and PVI: the whole document). A file the
// editor reads and that needs no change goes through its reader alone, as the editor loads it.
// One that is converted goes straight to `stream_to` where that streams (true: written).
bool load_input(const Input& in, const convert::Wanted& wanted, Format out, const std::string& scratch,
                bool info, const Input* stream_to = nullptr) {
  if (in.format && is_document(*in.format)) {
    check(in.file, read_file(*in.format, in.dos_name));
    report_loaded(in, info);
    return false;
  }
  std::string editor_note;
  if (load_with_editor(in, wanted, out, info, editor_note)) return false;
  return convert_into_track(in, wanted, out, scratch, info, editor_note, stream_to);
}

void check_pvi_tracks() {
  for (uint16_t i = 0; i < track_count; ++i) {
    const TrackEntry& e = track_table[i];
    if (e.bits != 8 || e.channels != 1 || e.rate_index != convert::kPviRateIndex) {
      throw Failure("PVI holds 8-bit mono voices at 16540 Hz, but track " + std::to_string(i + 1) + " is " +
                    std::to_string(e.bits) + "-bit " + (e.channels == 2 ? "stereo" : "mono") + " at " +
                    std::to_string(kRateTable[e.rate_index % kRateCount]) +
                    " Hz (the tracks of a VX document are not converted)");
    }
  }
}

// One machine per run: its drives are the files' directories, A: the scratch directory.
class Session {
 public:
  Session(const std::vector<std::string>& files, const std::string& scratch, size_t inputs)
      : drives_(scratch) {
    std::vector<DriveMap::Place> places;
    for (const std::string& f : files) places.push_back(drives_.place(f));
    pc98::Settings settings = drives_.settings();
    settings.host = pc98::HostKind::headless;
    settings.ems_pages = kConverterEmsPages;
    // The converter never shows a page twice: plain memory serves, without a memory file to
    // fill and to give back.
    settings.ems_store = pc98::EmsStoreKind::buffer;
    settings.board86_id.reset();
    settings.av_driver = false;
    settings.bus_mouse = false;
    settings.mouse_driver = false;
    settings.screen = false;
    // What the track store takes of conventional memory (the cut buffer's 64 KB and the track
    // table), and room to spare: the rest would only be cleared.
    settings.conventional_kb = 128;
    machine_.emplace(settings, pc98::ClockMode::virtual_time);
    current_.emplace(*machine_);
    reset_program_state();
    if (allocate_track_store() != StoreSetupFailure::none)
      throw Failure("the machine has no memory for the tracks");
    record_start_directory();
    disk_error_prompt_enabled = 0;  // no one to answer the prompt: errors are reported at once
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
    for (size_t i = 0; i < files.size(); ++i) {
      std::string name;
      try {
        name = dos_name_of(machine_->dos(), files[i], places[i], i < inputs);
      } catch (const Failure&) {
        // An audio file the editor does not read needs no DOS name: libsndfile opens it.
        if (i >= inputs || format_of(files[i])) throw;
      }
      inputs_.push_back(Input{files[i], places[i], name, format_of(files[i])});
    }
  }
  ~Session() {
    delete_track_files();
    release_work_area();
  }
  const std::vector<Input>& files() const { return inputs_; }

 private:
  DriveMap drives_;
  std::optional<pc98::Machine> machine_;
  std::optional<pc98::CurrentMachine> current_;
  std::vector<Input> inputs_;
};

void info(const std::string& file, const std::string& scratch) {
  Session session({file}, scratch, 1);
  load_input(session.files()[0], {}, Format::vx, scratch, true);
}

// A PVI holds what its voice budget holds: the lengths are known once the last track is stored.
void check_pvi_budget(const Input& output) {
  check_pvi_tracks();
  if (ErrorCode r = store_track(current_track); r != error_code::kNone) fail_with("track file", r);
  std::vector<uint32_t> lengths;
  for (uint16_t i = 0; i < track_count; ++i) lengths.push_back(track_table[i].length);
  std::string refusal = convert::pvi_budget_refusal(output.file, lengths);
  if (!refusal.empty()) throw Failure(refusal);
}

void write_document(const Input& output, Format out) {
  if (out == Format::pvi) check_pvi_budget(output);
  check(output.file,
        out == Format::vx ? write_vx_file(output.dos_name.c_str()) : write_pvi_file(output.dos_name.c_str()));
}

// The one track a single-track output takes: the one asked for, or the only one there is.
void select_output_track(const convert::Request& request) {
  const std::string& first = request.files[0];
  if (request.track) {
    if (*request.track > track_count)
      throw Failure(shown(first) + " has " + std::to_string(track_count) + " track(s), not " +
                    std::to_string(*request.track));
    check(first, select_track(uint16_t(*request.track - 1)));
  } else if (track_count > 1) {
    throw Failure(shown(first) + " has " + std::to_string(track_count) +
                  " tracks: choose one with --track N");
  }
}

void write_track(const Input& output, Format out) {
  uint32_t length = current_entry().length;
  const char* out_name = output.dos_name.c_str();
  ErrorCode r = out == Format::wav ? write_wave_file(out_name, 0, length)
                                   : write_raw_file(out_name, out == Format::pc8 ? 8 : 16, 0, length);
  check(output.file, r);
}

// Files the editor reads, converted as they stand to a format of one track, or to a VX
// document, go from the files to the output without the work area (convert/stream.hpp).
bool streamed(const convert::Request& request, const std::vector<Input>& files) {
  if (!streaming_allowed()) return false;
  convert::StreamJob job{{}, *files.back().format, files.back().dos_name, request.track.value_or(0)};
  std::vector<Format> formats;
  for (size_t i = 0; i + 1 < files.size(); ++i) {
    const Input& in = files[i];
    if (!in.format) return false;
    // Any WAVE but plain PCM is read by libsndfile.
    if (in.format == Format::wav && !convert::probe_wave(in.place.host_path).pcm) return false;
    // Options that change nothing in a track leave it to stream (a refusal of them is the
    // loading path's to give).
    if (request.wanted.any()) {
      std::optional<TrackEntry> plain = convert::plain_track({*in.format, in.dos_name});
      try {
        if (!plain || !track_fits(in, *plain, request.wanted, job.out, false)) return false;
      } catch (const convert::Failure&) {
        return false;
      }
    }
    formats.push_back(*in.format);
    job.inputs.push_back({*in.format, in.dos_name});
  }
  return convert::job_streams(formats, job.out) && convert::stream_job(job);
}

void convert_files(const convert::Request& request, const std::string& scratch) {
  size_t input_count = request.files.size() - 1;
  Session session(request.files, scratch, input_count);
  const Input& output = session.files().back();
  Format out = *output.format;
  if (streamed(request, session.files())) return;
  // A single input converted on its way in is streamed on from its rendering.
  const Input* stream_to = input_count == 1 && !request.track ? &output : nullptr;
  for (size_t i = 0; i < input_count; ++i) {
    if (i > 0) append_track();
    if (load_input(session.files()[i], request.wanted, out, scratch, false, stream_to)) return;
  }
  if (is_document(out)) {
    write_document(output, out);
    return;
  }
  select_output_track(request);
  write_track(output, out);
}

std::string make_scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quivar-convert-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw Failure("cannot make a scratch directory in " + shown(pattern));
  return buffer.data();
}

// Runs `job`; a refusal or failure is printed and gives status 1.
template <typename Job>
int attempt(Job job) {
  try {
    job();
    return 0;
  } catch (const Failure& e) {
    std::fprintf(stderr, "quivar-convert: %s\n", e.what());
  } catch (const pc98::ProgramExit& e) {
    if (e.status != 0) return e.status;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quivar-convert: %s\n", e.what());
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  convert::Request request;
  try {
    request = convert::parse_request(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "quivar-convert: %s\n", e.what());
    return 2;
  }
  if (request.help) {
    std::fputs(convert::kUsage, stdout);
    return 0;
  }
  if (request.version) {
    std::fputs("quivar-convert (QUIVAR) " QUIVAR_VERSION "\n", stdout);
    return 0;
  }
  std::string scratch;
  int status = attempt([&] { scratch = make_scratch(); });
  if (status != 0) return status;
  if (request.info) {
    for (const std::string& file : request.files) {
      int s = attempt([&] { info(file, scratch); });
      std::fflush(stdout);  // each file's listing before the next one's messages
      if (s != 0) status = s;
    }
  } else {
    status = attempt([&] { convert_files(request, scratch); });
  }
  std::error_code ec;
  fs::remove_all(scratch, ec);
  return status;
}
