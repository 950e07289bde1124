#include "fuzz/fuzz_harness.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dos/file_services.hpp"
#include "formats/pvi_file.hpp"
#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "machine/dos.hpp"
#include "machine/machine.hpp"
#include "shell/program_state.hpp"
#include "support/host_files.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace quivar_fuzz {

namespace {

namespace fs = std::filesystem;

constexpr uint8_t kNameBits = 0x03, kHugeBit = 0x04, kSixteenBitBit = 0x08;
constexpr int kDataDrive = 1;  // B: holds the files; A: the track files
// 256 KB of work area: a track longer than that is cut as on a full machine, which the
// readers must handle anyway; every input's tracks are written and read back a few times,
// so a larger area only costs time (64 pages took twice as long per VX input).
constexpr uint16_t kWorkPages = 16;

// The folder's four host files: two that differ in case only, and a long name whose alias
// would be IMPORT~1.DAT but for the file of that name.
const char* const kHostNames[] = {"TRY.DAT", "try.dat", "IMPORT~1.DAT", "Important Take.dat"};

std::function<void(const std::string&)>& failure_handler() {
  static std::function<void(const std::string&)> handler = [](const std::string& what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what.c_str());
    std::abort();
  };
  return handler;
}

using quivar_test::read_all;

// Straight through the system calls: four files per input, and a stream would allocate a
// buffer for each.
void write_host(const std::string& p, const std::string& bytes) {
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return;
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  ::close(fd);
}

// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
        names.emplace_back(e->d_name);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The entries of the document; with `whole_samples`, a 16-bit track as a writer puts it
// down (its odd last byte, half a sample, left out).
std::string entry_bytes(bool whole_samples = false) {
  std::string out;
  for (uint16_t i = 0; i < track_count; ++i) {
    TrackEntry e = track_table[i];
    if (whole_samples && e.bits == 16) e.length &= ~uint32_t(1);
    uint8_t b[TrackEntry::kBytes];
    encode_track_entry(e, b);
    out.append(reinterpret_cast<const char*>(b), sizeof b);
  }
  return out;
}

// Where the scratch folder goes: TMPDIR when set, else a memory file system where there is
// one (every input writes and reads its files a few times: on a disk that costs more than
// the reading itself), else /tmp.
std::string scratch_parent() {
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp) return tmp;
  std::error_code ec;
  if (fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK | X_OK) == 0) return "/dev/shm";
  return "/tmp";
}

// One machine for the whole run: making one per input would cost more than the reads.
class World {
 public:
  World() {
    std::string pattern = scratch_parent() + "/quivar-fuzz-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) std::abort();
    root_ = buffer.data();
    fs::create_directories(root_ / "A");
    fs::create_directories(root_ / "B");
    for (const char* name : kHostNames) {
      host_paths_.push_back((root_ / "B" / name).string());
      write_host(host_paths_.back(), "");
    }
    data_dir_ = (root_ / "B").string();
    sorted_host_names_.assign(std::begin(kHostNames), std::end(kHostNames));
    std::sort(sorted_host_names_.begin(), sorted_host_names_.end());
    pc98::Settings s;
    s.host = pc98::HostKind::headless;
    s.drives[0] = (root_ / "A").string();
    s.drives[kDataDrive] = (root_ / "B").string();
    s.ems_pages = kWorkPages;
    s.board86_id.reset();
    s.av_driver = false;
    s.bus_mouse = false;
    s.mouse_driver = false;
    machine_ = std::make_unique<pc98::Machine>(s, pc98::ClockMode::virtual_time);
    current_ = std::make_unique<pc98::CurrentMachine>(*machine_);
    reset_program_state();
    if (allocate_track_store() != StoreSetupFailure::none) std::abort();
    record_start_directory();
    disk_error_prompt_enabled = 0;
    prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
    for (const char* name : kHostNames) {
      std::string dos = machine_->dos().dos_name_for_host(kDataDrive, name);
      dos_names_.push_back("B:" + dos);
    }
  }
  ~World() {
    delete_track_files();
    release_work_area();
    current_.reset();
    machine_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  const std::string& data_dir() const { return data_dir_; }
  const std::string& host_path(int i) const { return host_paths_[size_t(i)]; }
  const std::vector<std::string>& sorted_host_names() const { return sorted_host_names_; }
  const std::string& dos_name(int i) const { return dos_names_[size_t(i)]; }
  pc98::Dos& dos() { return machine_->dos(); }

 private:
  fs::path root_;
  std::string data_dir_;
  std::vector<std::string> host_paths_;
  std::vector<std::string> sorted_host_names_;
  std::unique_ptr<pc98::Machine> machine_;
  std::unique_ptr<pc98::CurrentMachine> current_;
  std::vector<std::string> dos_names_;
};

World& world() {
  static World w;
  return w;
}

class Checker {
 public:
  Checker(Reader reader, int target) : reader_(reader), target_(target) {}
  bool ok() const { return ok_; }
  // `what` gives the message; it is made only for a condition that fails.
  template <typename What>
  void expect(bool condition, What&& what) {
    if (condition || !ok_) return;
    ok_ = false;
    static const char* const kReaders[] = {"VX", "PVI", "raw", "WAV"};
    failure_handler()(std::string(kReaders[int(reader_)]) + " reader, file " + kHostNames[target_] + ": " +
                      what());
  }

 private:
  Reader reader_;
  int target_;
  bool ok_ = true;
};

void check_state(Checker& c, World& w, const std::vector<std::string>& markers, const char* when) {
  auto at = [when] { return std::string(" (") + when + ")"; };
  c.expect(track_count >= 1 && track_count <= kMaxTracks,
           [&] { return "track count " + std::to_string(track_count) + at(); });
  c.expect(current_track < track_count, [&] { return "current track outside the document" + at(); });
  c.expect(w.dos().open_file_count() == 0, [&] { return "a handle is left open" + at(); });
  c.expect(folder_names(w.data_dir()) == w.sorted_host_names(),
           [&] { return "a file was added to or lost from the folder" + at(); });
  for (int i = 0; i < 4; ++i) {
    if (markers[size_t(i)].empty()) continue;
    c.expect(read_all(w.host_path(i)) == markers[size_t(i)],
             [&] { return std::string("another file changed: ") + kHostNames[i] + at(); });
  }
}

ErrorCode read_as(Reader reader, const char* name, uint8_t bits) {
  switch (reader) {
    case Reader::vx:
      return read_vx_file(name);
    case Reader::pvi:
      return read_pvi_file(name);
    case Reader::raw:
      return read_raw_file(name, bits);
    case Reader::wav:
      return read_wave_file(name);
  }
  return error_code::kUnknown;
}

ErrorCode write_as(Reader reader, const char* name, uint8_t bits) {
  switch (reader) {
    case Reader::vx:
      return write_vx_file(name);
    case Reader::pvi:
      return write_pvi_file(name);
    case Reader::raw:
      return write_raw_file(name, bits, 0, current_entry().length);
    case Reader::wav:
      return write_wave_file(name, 0, current_entry().length);
  }
  return error_code::kUnknown;
}

const std::set<ErrorCode>& read_codes(Reader reader) {
  using namespace error_code;
  static const std::set<ErrorCode> vx{kNone,        kNotVx,       kUnsupportedFormat,
                                      kTooMuchData, kNoTemporary, kReadFailed},
      pvi{kNone, kUnsupportedFormat, kTooMuchData, kNotPvi, kNoTemporary, kReadFailed},
      raw{kNone, kReadFailed},
      wav{kNone, kUnsupportedFormat, kNoEmsRoom, kNotWave, kUnsupportedRate, kReadFailed};
  switch (reader) {
    case Reader::vx:
      return vx;
    case Reader::pvi:
      return pvi;
    case Reader::raw:
      return raw;
    case Reader::wav:
      break;
  }
  return wav;
}

}  // namespace

void set_failure_handler(std::function<void(const std::string&)> handler) {
  failure_handler() = std::move(handler);
}

uint16_t run_input(Reader reader, const uint8_t* data, size_t size) {
  World& w = world();
  uint8_t control = size ? data[0] : 0;
  std::string content = size ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1) : std::string();
  int target = control & kNameBits;
  bool huge = control & kHugeBit;
  uint8_t bits = (control & kSixteenBitBit) ? 16 : 8;
  Checker c(reader, target);

  std::vector<std::string> markers(4);
  for (int i = 0; i < 4; ++i) {
    const std::string& p = w.host_path(i);
    if (i == target) {
      write_host(p, content);
      if (huge) fs::resize_file(p, (uint64_t(1) << 32) + content.size());
    } else {
      markers[size_t(i)] = std::string("marker of ") + kHostNames[i];
      write_host(p, markers[size_t(i)]);
    }
  }
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY | PT_DEFAULT_NAME);
  const std::string& name = w.dos_name(target);

  ErrorCode code = read_as(reader, name.c_str(), bits);
  c.expect(read_codes(reader).count(code) != 0,
           [&] { return "undocumented code " + std::to_string(code_number(code)); });
  if (huge)
    c.expect(code != error_code::kNone && (reader == Reader::pvi || code == error_code::kReadFailed),
             [&] { return "a file past 4 GiB gave " + std::to_string(code_number(code)); });
  check_state(c, w, markers, "after the read");
  if (huge) fs::resize_file(w.host_path(target), 0);
  if (code != error_code::kNone || huge || !c.ok()) return code_number(code);

  // A write and a read back give the same entries and bytes.
  ErrorCode written = write_as(reader, name.c_str(), bits);
  // PVI alone may refuse a document it read: a voice too long for a bank once resampled.
  if (reader == Reader::pvi &&
      (written == error_code::kTooManyForPvi || written == error_code::kBlockTooLarge))
    return code_number(code);
  c.expect(written == error_code::kNone,
           [&] { return "writing back gave " + std::to_string(code_number(written)); });
  check_state(c, w, markers, "after the write");
  if (!c.ok()) return code_number(code);
  std::string first = read_all(w.host_path(target));
  if (reader == Reader::raw) {
    size_t kept = bits == 16 ? content.size() & ~size_t(1) : content.size();
    c.expect(first.compare(0, std::string::npos, content, 0, kept) == 0,
             [] { return std::string("a raw file does not come back as it was"); });
  }
  std::string entries = entry_bytes(true);
  uint16_t tracks = track_count;
  ErrorCode again = read_as(reader, name.c_str(), bits);
  c.expect(again == error_code::kNone,
           [&] { return "reading back what was written gave " + std::to_string(code_number(again)); });
  if (!c.ok()) return code_number(code);
  // PVI voices are coded anew at each write: the same tracks, not the same bytes.
  if (reader == Reader::pvi) {
    c.expect(track_count == tracks, [] { return std::string("PVI read back with another track count"); });
    check_state(c, w, markers, "after the read back");
    return code_number(code);
  }
  c.expect(entry_bytes() == entries,
           [] { return std::string("the entries read back differ from those written"); });
  c.expect(write_as(reader, name.c_str(), bits) == error_code::kNone,
           [] { return std::string("the second write failed"); });
  c.expect(read_all(w.host_path(target)) == first,
           [] { return std::string("a second write gives other bytes"); });
  check_state(c, w, markers, "after the second write");
  return code_number(code);
}

}  // namespace quivar_fuzz
