// DOS: the drives, the environment, the current directory and drive, console input, and the
// INT 21h services. Paths and names are dos_paths.cpp, handles dos_files.cpp, searches
// dos_search.cpp.
#include "machine/dos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "machine/bytes.hpp"
#include "machine/dos_internal.hpp"
#include "machine/dos_names.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

using namespace dos_detail;

Dos::Dos(ServiceHost& host, Cpu& cpu, LowMemory& vectors, Keyboard& keyboard, Console& console,
         const Settings& settings)
    : host_(host), keyboard_(keyboard), console_(console) {
  spare_resolved_.reserve(kSpareResolutions);
  for (int d = 0; d < Settings::kDriveCount; ++d) drives_[d].root = settings.drives[d];
  // Standard devices: handles 0..4 are open from the start.
  for (uint16_t h = 0; h < kFirstFileHandle; ++h) files_[h].fd = -2;
  // DOS's own break and critical-error handlers: Ctrl-C ends the program, a critical error
  // fails the call (there is no user to ask "Abort, Retry, Fail?").
  vectors.set_vector(0x23, cpu.install([](Registers&) { throw ProgramExit{0}; }));
  vectors.set_vector(0x24, cpu.install([](Registers& r) { r.set_al(3); }));
}

Dos::~Dos() {
  write_all_gathered();
  for (OpenFile& f : files_) {
    if (f.fd >= 0) ::close(f.fd);
  }
  remove_run_folder();
}

void Dos::limit_drive_writes(int drive, std::optional<uint64_t> bytes) { drives_[drive].write_limit = bytes; }
void Dos::limit_drive_reads(int drive, std::optional<uint64_t> bytes, bool once) {
  drives_[drive].read_limit = bytes;
  drives_[drive].read_limit_once = once;
}
void Dos::end_drive_reads(int drive, std::optional<uint64_t> bytes) { drives_[drive].read_end = bytes; }
void Dos::set_drive_free_bytes(int drive, std::optional<uint64_t> bytes) {
  drives_[drive].free_bytes = bytes;
}
void Dos::set_write_protected(int drive, bool on) { drives_[drive].write_protected = on; }
void Dos::set_host_io_failing(int drive, bool on) { drives_[drive].host_io_failing = on; }

int Dos::open_file_count() const {
  int n = 0;
  for (size_t h = kFirstFileHandle; h < files_.size(); ++h) n += files_[h].fd >= 0;
  return n;
}

const char* Dos::environment(const std::string& name) const {
  auto it = environment_.find(name);
  return it == environment_.end() ? nullptr : it->second.c_str();
}

CarryResult Dos::change_directory(const char* path) {
  Resolved r = resolve(path, false);
  if (r.error || !r.is_directory) return {true, dos_error::kPathNotFound};
  drives_[r.drive].current = r.components;
  return {false, 0};
}

CarryResult Dos::get_current_directory(uint8_t drive_1_based, char* buffer64) {
  int d = drive_1_based == 0 ? current_drive_ : drive_1_based - 1;
  if (d >= Settings::kDriveCount || drives_[d].root.empty()) return {true, dos_error::kInvalidDrive};
  std::string path;
  for (size_t i = 0; i < drives_[d].current.size(); ++i) {
    if (i) path += '\\';
    path += drives_[d].current[i];
  }
  path = path.substr(0, 63);
  std::memcpy(buffer64, path.c_str(), path.size() + 1);
  return {false, 0x0100};  // DOS leaves AX = 0100h on success
}

DiskFreeResult Dos::disk_free(uint8_t drive_1_based) {
  int d = drive_1_based == 0 ? current_drive_ : drive_1_based - 1;
  if (d >= Settings::kDriveCount || drives_[d].root.empty()) return {};
  // 512-byte sectors, as many to a cluster as the free bytes need to be counted in 16 bits.
  constexpr uint64_t kSector = 512, kMaxClusters = 0xFFFF;
  uint64_t bytes = free_bytes(d);
  uint64_t sectors = bytes / kSector;
  uint64_t per_cluster = std::clamp<uint64_t>((sectors + kMaxClusters - 1) / kMaxClusters, 1, 0xFFFE);
  uint64_t clusters = std::min<uint64_t>(sectors / per_cluster, kMaxClusters);
  return {uint16_t(per_cluster), uint16_t(clusters), uint16_t(kSector), uint16_t(clusters)};
}

uint8_t Dos::select_drive(uint8_t drive) {
  if (drive < Settings::kDriveCount && !drives_[drive].root.empty()) current_drive_ = drive;
  return kLogicalDrives;
}

uint8_t Dos::read_char_no_echo() {
  for (;;) {
    while (!keyboard_.has_key()) host_.wait_for_user();
    uint8_t ch = uint8_t(keyboard_.take());
    if (ch != kCtrlC) return ch;
    Registers regs;
    host_.software_interrupt(0x23, regs);  // a handler that returns ignores the key
  }
}

}  // namespace pc98
