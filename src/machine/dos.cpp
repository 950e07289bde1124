#include "machine/dos.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "machine/bytes.hpp"
#include "machine/dos_names.hpp"
#include "machine/machine.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

namespace {

constexpr uint16_t kStdin = 0, kStdout = 1, kStderr = 2, kFirstFileHandle = 5;
constexpr int kMaxCriticalRetries = 1000;
constexpr uint8_t kCtrlC = 0x03;

// INT 24h: AH bit 0 = writing, bits 3-5 = fail, retry and ignore allowed; AL = drive.
constexpr uint8_t kCriticalWriting = 0x01, kCriticalAllowAll = 0x38;
constexpr uint8_t kCriticalIgnore = 0, kCriticalRetry = 1, kCriticalAbort = 2;

// Splits a DOS path into its drive (or -1) and components, "\" and "/" both separating;
// a separator byte that is the second byte of a double-byte character does not count.
struct SplitPath {
  int drive = -1;
  bool absolute = false;
  std::vector<std::string> parts;
};

SplitPath split_path(const char* path) {
  SplitPath out;
  std::string_view p(path);
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(uint8_t(p[0]))) {
    out.drive = std::toupper(uint8_t(p[0])) - 'A';
    p.remove_prefix(2);
  }
  std::string current;
  bool first = true;
  for (size_t i = 0; i < p.size(); ++i) {
    uint8_t c = uint8_t(p[i]);
    if (is_sjis_lead(c) && i + 1 < p.size()) {
      current.push_back(char(c));
      current.push_back(p[++i]);
      first = false;
      continue;
    }
    if (c == '\\' || c == '/') {
      if (first) out.absolute = true;
      if (!current.empty()) out.parts.push_back(current);
      current.clear();
    } else {
      current.push_back(char(c));
    }
    first = false;
  }
  if (!current.empty()) out.parts.push_back(current);
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  }
  return true;
}

uint16_t dos_time(const struct tm& t) {
  return uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}
uint16_t dos_date(const struct tm& t) {
  int year = std::clamp(t.tm_year + 1900 - 1980, 0, 127);
  return uint16_t((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

// DOS's read-only attribute is the file's mode without write bits (not what the user may
// do: root may write anything).
bool is_read_only(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

uint8_t attribute_of(const std::string& host_path, const std::string& host_name, const struct stat& st) {
  uint8_t a = S_ISDIR(st.st_mode) ? dos_attr::kDirectory : dos_attr::kArchive;
  if (is_read_only(host_path)) a |= dos_attr::kReadOnly;
  if (!host_name.empty() && host_name[0] == '.') a |= dos_attr::kHidden;
  return a;
}

}  // namespace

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

std::string Dos::host_path_of(const std::string& dos_name) {
  Resolved r = resolve(dos_name.c_str(), true);
  return r.error ? std::string() : r.host_path;
}

std::string Dos::dos_name_for_host(int drive, const std::string& host_name_utf8) {
  if (drive < 0 || drive >= Settings::kDriveCount || drives_[drive].root.empty()) return {};
  const std::string& root = drives_[drive].root;
  for (const Entry& e : list(root)) {
    if (e.host_name == host_name_utf8) return e.dos_name;
  }
  // A file that is not there: the name itself, when DOS takes it for exactly that file.
  auto sjis = utf8_to_sjis(host_name_utf8);
  if (!sjis || sjis->empty()) return {};
  std::string whole = std::string(1, char('A' + drive)) + ":\\" + *sjis;
  Resolved r = resolve(whole.c_str(), true);
  if (r.error || r.exists || r.components.size() != 1 || r.host_path != root + "/" + host_name_utf8)
    return {};
  return *sjis;
}

const char* Dos::environment(const std::string& name) const {
  auto it = environment_.find(name);
  return it == environment_.end() ? nullptr : it->second.c_str();
}

const std::vector<Dos::Entry>& Dos::list(const std::string& host_dir) {
  // A directory is read again only when it has changed (its modification time), so that a
  // folder of many track files is not listed once per name looked up.
  struct stat dir_stat {};
  bool have_stat = ::stat(host_dir.c_str(), &dir_stat) == 0;
  auto cached = listings_.find(host_dir);
  if (have_stat && cached != listings_.end() && cached->second.mtime_sec == dir_stat.st_mtim.tv_sec &&
      cached->second.mtime_nsec == dir_stat.st_mtim.tv_nsec)
    return cached->second.entries;
  ++directory_reads_;
  std::vector<Entry> entries;
  if (DIR* d = ::opendir(host_dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == "..") continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type != DT_DIR && e->d_type != DT_REG) {
        struct stat st {};
        if (::stat((host_dir + "/" + n).c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        is_dir = S_ISDIR(st.st_mode);
      }
      entries.push_back(Entry{n, "", is_dir});
    }
    ::closedir(d);
  }
  // The fixed order in which names are given: byte order of the host names.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.host_name < b.host_name; });
  Names& names = names_[host_dir];
  std::vector<size_t> unnamed;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto known = names.by_host.find(entries[i].host_name);
    if (known != names.by_host.end())
      entries[i].dos_name = known->second;
    else
      unnamed.push_back(i);
  }
  name_entries(names, entries, unnamed);
  std::erase_if(entries, [](const Entry& e) { return e.dos_name.empty(); });
  CachedListing& slot = listings_[host_dir];
  slot.mtime_sec = have_stat ? int64_t(dir_stat.st_mtim.tv_sec) : -1;
  slot.mtime_nsec = have_stat ? int64_t(dir_stat.st_mtim.tv_nsec) : -1;
  slot.entries = std::move(entries);
  return slot.entries;
}

void Dos::name_entries(Names& names, std::vector<Entry>& entries, const std::vector<size_t>& unnamed) {
  // A DOS name once given in a folder stays its host file's for the run, present or not, so
  // that no later file can take it over: one name, one file.
  auto give = [&](Entry& e, const std::string& dos_name) {
    e.dos_name = dos_name;
    names.by_host[e.host_name] = dos_name;
    names.by_dos[dos_name] = e.host_name;
  };
  std::vector<size_t> need_alias;
  for (size_t i : unnamed) {
    auto sjis = utf8_to_sjis(entries[i].host_name);
    std::string plain = sjis ? dos_upper(*sjis) : std::string();
    if (sjis && is_short_name(plain) && !names.by_dos.count(plain))
      give(entries[i], plain);
    else
      need_alias.push_back(i);
  }
  for (size_t i : need_alias) {
    for (int n = 1; n <= kMaxAliasNumber; ++n) {
      std::string a = alias_name(entries[i].host_name, n);
      if (names.by_dos.count(a)) continue;
      give(entries[i], a);
      break;
    }
  }
}

void Dos::note_directory_time(const std::string& host_dir) {
  auto cached = listings_.find(host_dir);
  if (cached == listings_.end()) return;
  struct stat dir_stat {};
  if (::stat(host_dir.c_str(), &dir_stat) != 0) {
    listings_.erase(cached);
    return;
  }
  cached->second.mtime_sec = int64_t(dir_stat.st_mtim.tv_sec);
  cached->second.mtime_nsec = int64_t(dir_stat.st_mtim.tv_nsec);
}

void Dos::note_added(const std::string& host_dir, const std::string& host_name, bool is_directory) {
  auto cached = listings_.find(host_dir);
  if (cached == listings_.end()) return;
  std::vector<Entry>& entries = cached->second.entries;
  auto at = std::lower_bound(entries.begin(), entries.end(), host_name,
                             [](const Entry& e, const std::string& n) { return e.host_name < n; });
  if (at == entries.end() || at->host_name != host_name) {
    size_t i = size_t(at - entries.begin());
    entries.insert(at, Entry{host_name, "", is_directory});
    Names& names = names_[host_dir];
    auto known = names.by_host.find(host_name);
    if (known != names.by_host.end())
      entries[i].dos_name = known->second;
    else
      name_entries(names, entries, {i});
    if (entries[i].dos_name.empty()) entries.erase(entries.begin() + ptrdiff_t(i));
  }
  note_directory_time(host_dir);
}

void Dos::note_removed(const std::string& host_dir, const std::string& host_name) {
  auto cached = listings_.find(host_dir);
  if (cached == listings_.end()) return;
  std::erase_if(cached->second.entries, [&](const Entry& e) { return e.host_name == host_name; });
  note_directory_time(host_dir);
}

std::string Dos::without_name_blanks(const std::string& part) {
  // DOS pads names with blanks: "SONG.VX " and "SONG .VX" name SONG.VX. A long host name
  // given whole may hold blanks of its own and is left alone. (Neither a blank nor a dot
  // can be the second byte of a double-byte character.)
  std::string t = part;
  while (!t.empty() && t.back() == ' ') t.pop_back();
  size_t dot = t.find('.');
  if (dot != std::string::npos) {
    size_t b = dot;
    while (b > 0 && t[b - 1] == ' ') --b;
    t.erase(b, dot - b);
  }
  return t != part && is_short_name(dos_upper(t)) ? t : part;
}

Dos::Resolved Dos::resolve(const char* dos_path, bool allow_missing_last) {
  Resolved r;
  SplitPath sp = split_path(dos_path);
  r.drive = sp.drive >= 0 ? sp.drive : current_drive_;
  if (r.drive >= Settings::kDriveCount || drives_[r.drive].root.empty()) {
    r.error = dos_error::kPathNotFound;
    return r;
  }
  std::vector<std::string> wanted = sp.absolute ? std::vector<std::string>{} : drives_[r.drive].current;
  for (const std::string& given : sp.parts) {
    std::string part = without_name_blanks(given);
    if (part == ".") continue;
    if (part == "..") {
      if (!wanted.empty()) wanted.pop_back();
      continue;
    }
    wanted.push_back(part);
  }
  std::string host = drives_[r.drive].root;
  r.is_directory = true;
  r.exists = true;
  for (size_t i = 0; i < wanted.size(); ++i) {
    bool last = i + 1 == wanted.size();
    const std::string& part = wanted[i];
    if (has_invalid_name_characters(part)) {
      r.error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
      return r;
    }
    std::string upper = dos_upper(part);
    std::string utf8 = sjis_to_utf8(part);
    const std::vector<Entry>& entries = list(host);
    const Entry* found = nullptr;
    // The name of a host file that is away (renamed aside or deleted): a new file through it
    // is that host file again.
    std::string reserved_host;
    for (const Entry& e : entries) {
      if (e.dos_name == upper) {
        found = &e;
        break;
      }
    }
    if (!found && is_short_name(upper)) {
      const Names& names = names_[host];
      auto held = names.by_dos.find(upper);
      if (held != names.by_dos.end()) reserved_host = held->second;
    } else if (!found) {
      // A long host name given whole: its own file, or the one file whose name differs from
      // it in case only.
      const Entry* folded = nullptr;
      int folded_count = 0;
      for (const Entry& e : entries) {
        if (e.host_name == utf8) {
          found = &e;
          break;
        }
        if (ascii_iequal(e.host_name, utf8)) {
          folded = &e;
          ++folded_count;
        }
      }
      if (!found && folded_count == 1) found = folded;
    }
    r.parent_host_path = host;
    if (!found) {
      if (!last || !allow_missing_last) {
        r.error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
        return r;
      }
      // A lead byte before '/' is no character: the host would take the '/' as a separator
      // and the new name would land in a directory no component named.
      if (utf8.find('/') != std::string::npos) {
        r.error = dos_error::kFileNotFound;
        return r;
      }
      r.exists = false;
      r.is_directory = false;
      r.components.push_back(upper);
      r.host_name = reserved_host.empty() ? utf8 : reserved_host;
      r.host_path = host + "/" + r.host_name;
      return r;
    }
    if (!last && !found->is_directory) {
      r.error = dos_error::kPathNotFound;
      return r;
    }
    r.components.push_back(found->dos_name);
    r.host_name = found->host_name;
    host += "/" + found->host_name;
    r.is_directory = found->is_directory;
  }
  r.host_path = host;
  if (wanted.empty()) r.parent_host_path = host;
  return r;
}

bool Dos::critical_error(int drive, Critical kind, bool writing) {
  Registers regs;
  regs.set_ah(uint8_t(kCriticalAllowAll | (writing ? kCriticalWriting : 0)));
  regs.set_al(uint8_t(drive));
  regs.di = uint16_t(kind);
  machine_.software_interrupt(0x24, regs);
  switch (regs.al()) {
    case kCriticalRetry:
      return true;
    case kCriticalAbort:
      machine_.terminate(2);
    case kCriticalIgnore:
    default:
      return false;
  }
}

CarryResult Dos::fail_critical(int drive, Critical kind, bool writing, bool* retry) {
  *retry = critical_error(drive, kind, writing);
  return {true, dos_error::kFailOnInt24};
}

Dos::OpenFile* Dos::file(uint16_t handle) {
  if (handle >= files_.size() || files_[handle].fd == -1) return nullptr;
  return &files_[handle];
}

int Dos::free_handle() const {
  for (size_t h = kFirstFileHandle; h < files_.size(); ++h) {
    if (files_[h].fd == -1) return int(h);
  }
  return -1;
}

CarryResult Dos::open_host(const Resolved& r, int flags, uint8_t access) {
  int h = free_handle();
  if (h < 0) return {true, dos_error::kTooManyOpenFiles};
  int fd = ::open(r.host_path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ENOENT) return {true, dos_error::kPathNotFound};
    return {true, dos_error::kAccessDenied};
  }
  files_[h] = OpenFile{fd, r.drive, access};
  return {false, uint16_t(h)};
}

CarryResult Dos::open(const char* name, uint8_t mode) {
  uint8_t access = mode & 0x07;
  if (access > 2) return {true, dos_error::kInvalidFunction};
  Resolved r = resolve(name, false);
  if (r.error) return {true, r.error};
  if (r.is_directory) return {true, dos_error::kAccessDenied};
  if (access != 0 && is_read_only(r.host_path)) return {true, dos_error::kAccessDenied};
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  return open_host(r, flags, access);
}

CarryResult Dos::create(const char* name, uint16_t attributes) {
  for (int attempt = 0; attempt < kMaxCriticalRetries; ++attempt) {
    Resolved r = resolve(name, true);
    if (r.error) return {true, r.error};
    if (r.exists && r.is_directory) return {true, dos_error::kAccessDenied};
    if (r.components.empty()) return {true, dos_error::kPathNotFound};
    if (drives_[r.drive].write_protected) {
      bool retry;
      CarryResult f = fail_critical(r.drive, Critical::write_protect, true, &retry);
      if (retry) continue;
      return f;
    }
    if (r.exists && is_read_only(r.host_path)) return {true, dos_error::kAccessDenied};
    CarryResult res = open_host(r, O_RDWR | O_CREAT | O_TRUNC, 2);
    if (!res.carry && !r.exists) note_added(r.parent_host_path, r.host_name, false);
    if (!res.carry && (attributes & dos_attr::kReadOnly)) ::fchmod(files_[res.ax].fd, 0444);
    return res;
  }
  return {true, dos_error::kFailOnInt24};
}

CarryResult Dos::close(uint16_t handle) {
  OpenFile* f = file(handle);
  if (!f) return {true, dos_error::kInvalidHandle};
  if (f->fd >= 0) ::close(f->fd);
  if (handle >= kFirstFileHandle) *f = OpenFile{};
  return {false, 0};
}

CarryResult Dos::read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  OpenFile* f = file(handle);
  if (!f) return {true, dos_error::kInvalidHandle};
  if (f->fd < 0) return {false, 0};  // the standard devices have no input here
  if (f->access == 1) return {true, dos_error::kAccessDenied};
  Drive& drive = drives_[f->drive];
  size_t done = 0;
  int retries = 0;
  while (done < count) {
    ssize_t n = drive.host_io_failing ? (errno = EIO, -1) : ::read(f->fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The handler may retry while the disk recovers, but not without end.
      if (retries++ < kMaxCriticalRetries && critical_error(f->drive, Critical::read_fault, false)) continue;
      return {true, dos_error::kFailOnInt24};
    }
    if (n == 0) break;
    done += size_t(n);
  }
  return {false, uint16_t(done)};
}

CarryResult Dos::write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  OpenFile* f = file(handle);
  if (!f) return {true, dos_error::kInvalidHandle};
  if (handle == kStdout || handle == kStderr) {
    for (uint16_t i = 0; i < count; ++i) machine_.console().write(buffer[i]);
    return {false, count};
  }
  if (f->fd < 0) return {false, count};
  if (f->access == 0) return {true, dos_error::kAccessDenied};
  Drive& drive = drives_[f->drive];
  // The handler may retry until the drive is writable, but not without end.
  for (int attempt = 0; drive.write_protected; ++attempt) {
    if (attempt == kMaxCriticalRetries || !critical_error(f->drive, Critical::write_protect, true))
      return {true, dos_error::kFailOnInt24};
  }
  if (count == 0) {
    // DOS: a write of no bytes sets the file's end at the current position.
    off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(f->fd, pos) != 0) return {true, dos_error::kAccessDenied};
    return {false, 0};
  }
  size_t wanted = count;
  if (drive.write_limit) wanted = size_t(std::min<uint64_t>(wanted, *drive.write_limit));
  size_t done = 0;
  int retries = 0;
  while (done < wanted) {
    ssize_t n = drive.host_io_failing ? (errno = EIO, -1) : ::write(f->fd, buffer + done, wanted - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;  // disk full: a short write
      Critical kind = errno == EROFS ? Critical::write_protect : Critical::write_fault;
      if (retries++ < kMaxCriticalRetries && critical_error(f->drive, kind, true)) continue;
      return {true, dos_error::kFailOnInt24};
    }
    done += size_t(n);
  }
  if (drive.write_limit) *drive.write_limit -= done;
  return {false, uint16_t(done)};
}

SeekResult Dos::seek(uint16_t handle, uint8_t method, uint32_t offset) {
  OpenFile* f = file(handle);
  if (!f) return {true, dos_error::kInvalidHandle, 0};
  if (method > 2) return {true, dos_error::kInvalidFunction, 0};
  if (f->fd < 0) return {false, 0, 0};
  // CX:DX is signed relative to the current position or the end.
  off_t delta = method == 0 ? off_t(offset) : off_t(int32_t(offset));
  off_t before = ::lseek(f->fd, 0, SEEK_CUR);
  off_t pos = ::lseek(f->fd, delta, method == 0 ? SEEK_SET : method == 1 ? SEEK_CUR : SEEK_END);
  if (pos < 0) return {true, dos_error::kSeekError, 0};
  // DX:AX holds 32 bits: a host file of 4 GiB or more has positions DOS cannot report, and
  // reporting them cut to 32 bits would make a huge file look small.
  if (uint64_t(pos) > 0xFFFFFFFFu) {
    ::lseek(f->fd, before, SEEK_SET);
    return {true, dos_error::kSeekError, 0};
  }
  return {false, uint16_t(pos), uint16_t(uint32_t(pos) >> 16)};
}

CarryResult Dos::remove(const char* name) {
  for (int attempt = 0; attempt < kMaxCriticalRetries; ++attempt) {
    Resolved r = resolve(name, false);
    if (r.error) return {true, r.error};
    if (r.is_directory || r.components.empty()) return {true, dos_error::kAccessDenied};
    if (drives_[r.drive].write_protected) {
      bool retry;
      CarryResult f = fail_critical(r.drive, Critical::write_protect, true, &retry);
      if (retry) continue;
      return f;
    }
    if (is_read_only(r.host_path)) return {true, dos_error::kAccessDenied};
    if (::unlink(r.host_path.c_str()) != 0) return {true, dos_error::kAccessDenied};
    note_removed(r.parent_host_path, r.host_name);
    return {false, 0};
  }
  return {true, dos_error::kFailOnInt24};
}

CarryResult Dos::rename(const char* old_name, const char* new_name) {
  for (int attempt = 0; attempt < kMaxCriticalRetries; ++attempt) {
    Resolved from = resolve(old_name, false);
    if (from.error) return {true, from.error};
    if (from.components.empty()) return {true, dos_error::kAccessDenied};
    Resolved to = resolve(new_name, true);
    if (to.error) return {true, to.error == dos_error::kFileNotFound ? dos_error::kPathNotFound : to.error};
    if (to.drive != from.drive) return {true, dos_error::kNotSameDevice};
    if (to.exists) return {true, dos_error::kAccessDenied};
    if (drives_[from.drive].write_protected) {
      bool retry;
      CarryResult f = fail_critical(from.drive, Critical::write_protect, true, &retry);
      if (retry) continue;
      return f;
    }
    // rename() would replace a host file of that name: one that no DOS name reached here
    // (another case of it on a host that folds case) must stay as it is.
    struct stat existing {};
    if (::lstat(to.host_path.c_str(), &existing) == 0) return {true, dos_error::kAccessDenied};
    if (::rename(from.host_path.c_str(), to.host_path.c_str()) != 0) return {true, dos_error::kAccessDenied};
    note_removed(from.parent_host_path, from.host_name);
    note_added(to.parent_host_path, to.host_name, from.is_directory);
    return {false, 0};
  }
  return {true, dos_error::kFailOnInt24};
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

void Dos::fill_record(std::array<uint8_t, find_record::kSize>& rec, uint8_t attribute,
                      const std::string& host_path, const std::string& dos_name, int drive) {
  rec.fill(0);
  struct stat st {};
  ::stat(host_path.c_str(), &st);
  struct tm t {};
  time_t mtime = st.st_mtime;
  localtime_r(&mtime, &t);
  rec[find_record::kReserved] = uint8_t(drive + 1);
  rec[find_record::kAttribute] = attribute;
  put_le16(&rec[find_record::kTime], dos_time(t));
  put_le16(&rec[find_record::kDate], dos_date(t));
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  put_le32(&rec[find_record::kFileSize], uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF)));
  std::memcpy(&rec[find_record::kName], dos_name.c_str(), std::min<size_t>(dos_name.size(), 12));
}

CarryResult Dos::find_first(const char* pattern, uint16_t attributes) {
  if (!dta_) return {true, dos_error::kInvalidFunction};
  SplitPath sp = split_path(pattern);
  std::string last = sp.parts.empty() ? std::string("*.*") : sp.parts.back();
  std::string dir_part(pattern);
  // The directory is everything before the last component.
  size_t cut = std::string(pattern).size() - (sp.parts.empty() ? 0 : last.size());
  dir_part = dir_part.substr(0, cut);
  if (dir_part.empty())
    dir_part = ".";
  else if (dir_part.size() == 2 && dir_part[1] == ':')
    dir_part += ".";
  Resolved dir = resolve(dir_part.c_str(), false);
  if (dir.error || !dir.is_directory) return {true, dos_error::kPathNotFound};
  std::string pattern11 = fcb_form(dos_upper(last));

  Search s;
  auto wanted = [&](uint8_t attr) {
    uint8_t special = attr & (dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory);
    return (special & ~attributes) == 0;
  };
  // Below the root DOS lists "." and ".." first (their 11-byte forms are the dots, blank
  // padded).
  if (!dir.components.empty() && (attributes & dos_attr::kDirectory)) {
    for (std::string dots : {".", ".."}) {
      std::string dots11 = dots + std::string(11 - dots.size(), ' ');
      if (!fcb_matches(pattern11, dots11)) continue;
      std::array<uint8_t, find_record::kSize> rec{};
      fill_record(rec, dos_attr::kDirectory, dir.host_path, dots, dir.drive);
      s.records.push_back(rec);
    }
  }
  for (const Entry& e : list(dir.host_path)) {
    std::string host = dir.host_path + "/" + e.host_name;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) continue;
    uint8_t attr = attribute_of(host, e.host_name, st);
    if (!wanted(attr)) continue;
    if (!fcb_matches(pattern11, fcb_form(e.dos_name))) continue;
    std::array<uint8_t, find_record::kSize> rec{};
    fill_record(rec, attr, host, e.dos_name, dir.drive);
    s.records.push_back(rec);
  }
  if (s.records.empty()) return {true, dos_error::kNoMoreFiles};
  uint16_t id = next_search_id_++;
  if (next_search_id_ == 0) next_search_id_ = 1;
  searches_[id] = std::move(s);
  // An abandoned search costs memory until here: keep the last few only.
  while (searches_.size() > 64) searches_.erase(searches_.begin());
  // The reserved bytes carry the search, as DOS keeps its state there.
  std::memcpy(dta_ + 1, pattern11.data(), 11);
  put_le16(dta_ + 13, id);
  return find_next();
}

CarryResult Dos::find_next() {
  if (!dta_) return {true, dos_error::kInvalidFunction};
  uint16_t id = get_le16(dta_ + 13);
  auto it = searches_.find(id);
  if (it == searches_.end() || it->second.next >= it->second.records.size()) {
    if (it != searches_.end()) searches_.erase(it);
    return {true, dos_error::kNoMoreFiles};
  }
  const auto& rec = it->second.records[it->second.next++];
  // Keep the reserved bytes (the search) and write the rest of the record.
  std::memcpy(dta_ + find_record::kAttribute, rec.data() + find_record::kAttribute,
              find_record::kSize - find_record::kAttribute);
  dta_[0] = rec[0];
  return {false, 0};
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
