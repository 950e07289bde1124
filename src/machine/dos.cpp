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
#include "machine/machine.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

using namespace dos_detail;

Dos::Dos(Machine& machine, const Settings& settings) : machine_(machine) {
  for (int d = 0; d < Settings::kDriveCount; ++d) drives_[d].root = settings.drives[d];
  // Standard devices: handles 0..4 are open from the start.
  for (uint16_t h = 0; h < kFirstFileHandle; ++h) files_[h].fd = -2;
  // DOS's own break and critical-error handlers: Ctrl-C ends the program, a critical error
  // fails the call (there is no user to ask "Abort, Retry, Fail?").
  machine_.set_vector(0x23, machine_.cpu().install([this](Registers&) { machine_.terminate(0); }));
  machine_.set_vector(0x24, machine_.cpu().install([](Registers& r) { r.set_al(3); }));
}

Dos::~Dos() {
  for (OpenFile& f : files_) {
    if (f.fd >= 0) ::close(f.fd);
  }
}

void Dos::limit_drive_writes(int drive, std::optional<uint64_t> bytes) { drives_[drive].write_limit = bytes; }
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

uint8_t Dos::select_drive(uint8_t drive) {
  if (drive < Settings::kDriveCount && !drives_[drive].root.empty()) current_drive_ = drive;
  return kLogicalDrives;
}

uint8_t Dos::read_char_no_echo() {
  Keyboard& kb = machine_.keyboard();
  for (;;) {
    while (!kb.has_key()) machine_.idle();
    uint8_t ch = uint8_t(kb.take());
    if (ch != kCtrlC) return ch;
    Registers regs;
    machine_.software_interrupt(0x23, regs);  // a handler that returns ignores the key
  }
}

// --- the services ---

namespace {
Dos& dos_call() {
  Machine& m = machine();
  m.begin_call();
  return m.dos();
}
}  // namespace

CarryResult int21_open(const char* name, uint8_t mode) { return dos_call().open(name, mode); }
CarryResult int21_create(const char* name, uint16_t attributes) {
  return dos_call().create(name, attributes);
}
CarryResult int21_close(uint16_t handle) { return dos_call().close(handle); }
CarryResult int21_read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  return dos_call().read(handle, buffer, count);
}
CarryResult int21_write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  return dos_call().write(handle, buffer, count);
}
SeekResult int21_seek(uint16_t handle, uint8_t method, uint32_t offset) {
  return dos_call().seek(handle, method, offset);
}
CarryResult int21_delete(const char* name) { return dos_call().remove(name); }
CarryResult int21_rename(const char* old_name, const char* new_name) {
  return dos_call().rename(old_name, new_name);
}
CarryResult int21_change_directory(const char* path) { return dos_call().change_directory(path); }
CarryResult int21_get_current_directory(uint8_t drive_1_based, char* buffer64) {
  return dos_call().get_current_directory(drive_1_based, buffer64);
}
uint8_t int21_current_drive() { return dos_call().current_drive(); }
uint8_t int21_select_drive(uint8_t drive) { return dos_call().select_drive(drive); }
void int21_set_dta(uint8_t* dta) { dos_call().set_dta(dta); }
uint8_t* int21_get_dta() { return dos_call().dta(); }
CarryResult int21_find_first(const char* pattern, uint16_t attributes) {
  return dos_call().find_first(pattern, attributes);
}
CarryResult int21_find_next() { return dos_call().find_next(); }

CarryResult int21_allocate(uint16_t paragraphs, uint16_t* bx) {
  Machine& m = machine();
  m.begin_call();
  return m.conventional().allocate(paragraphs, bx);
}
CarryResult int21_free(uint16_t segment) {
  Machine& m = machine();
  m.begin_call();
  return m.conventional().release(segment);
}
CarryResult int21_resize(uint16_t segment, uint16_t paragraphs, uint16_t* bx) {
  Machine& m = machine();
  m.begin_call();
  return m.conventional().resize(segment, paragraphs, bx);
}

void int21_set_vector(uint8_t n, FarPtr handler) {
  Machine& m = machine();
  m.begin_call();
  m.set_vector(n, handler);
}

FarPtr int21_get_vector(uint8_t n) {
  Machine& m = machine();
  m.begin_call();
  return m.vector(n);
}

void int21_output_char(uint8_t character) {
  Machine& m = machine();
  m.begin_call();
  m.console().write(character);
}

void int21_print_string(const char* text) {
  Machine& m = machine();
  m.begin_call();
  for (const char* p = text; *p != '$'; ++p) m.console().write(uint8_t(*p));
}

uint8_t int21_input_no_echo() { return dos_call().read_char_no_echo(); }

const char* dos_getenv(const char* name) { return machine().dos().environment(name); }

void int21_exit(uint8_t status) {
  Machine& m = machine();
  m.begin_call();
  m.terminate(status);
}

}  // namespace pc98
