// DOS handles: open, create, close, read, write, seek, delete and rename, with the
// critical-error handler for what the drive refuses.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "machine/bytes.hpp"
#include "machine/dos.hpp"
#include "machine/dos_internal.hpp"
#include "machine/dos_names.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

using namespace dos_detail;

namespace {

// What a handle gathers before it writes: the blocks it writes end on page-aligned positions
// of the file.
constexpr size_t kGatherBytes = 1024 * 1024;
// DOS's "write fault": what the call after a gathered write that the host did not take returns.
constexpr uint16_t kWriteFault = 0x1D;
// How far ahead of a growing file's writes the host allocates its blocks.
[[maybe_unused]] constexpr uint64_t kReserveAheadBytes = 4 * 1024 * 1024;
// A deleted file at least this large is released on the releasing thread.
[[maybe_unused]] constexpr uint64_t kReleaseLaterBytes = 1024 * 1024;

}  // namespace

bool Dos::critical_error(int drive, Critical kind, bool writing) {
  Registers regs;
  regs.set_ah(uint8_t(kCriticalAllowAll | (writing ? kCriticalWriting : 0)));
  regs.set_al(uint8_t(drive));
  regs.di = uint16_t(kind);
  host_.software_interrupt(0x24, regs);
  switch (regs.al()) {
    case kCriticalRetry:
      return true;
    case kCriticalAbort:
      throw ProgramExit{2};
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

int64_t Dos::write_host(OpenFile& f, const uint8_t* buffer, size_t count, bool ask_handler) {
  Drive& drive = drives_[f.drive];
  size_t done = 0;
  int retries = 0;
  while (done < count) {
    ssize_t n = drive.host_io_failing ? (errno = EIO, -1) : ::write(f.fd, buffer + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Files deleted a moment ago may still hold space: once they are released, the write
      // is tried again.
      if ((errno == ENOSPC || errno == EDQUOT) && (releases_.pending() || any_reserved())) {
        releases_.wait();
        trim_all_reserved();
        continue;
      }
      if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) break;  // disk full: a short write
      // Gathered bytes are written during another call: no handler is asked then.
      if (!ask_handler) break;
      Critical kind = errno == EROFS ? Critical::write_protect : Critical::write_fault;
      if (retries++ < kMaxCriticalRetries && critical_error(f.drive, kind, true)) continue;
      return -1;
    }
    done += size_t(n);
  }
  return int64_t(done);
}

int Dos::hold_for_release(const HostName& at, struct stat* seen) {
#if defined(__EMSCRIPTEN__)
  static_cast<void>(at);
  static_cast<void>(seen);
  return -1;
#else
  struct stat st {};
  if (::fstatat(at.folder, at.name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
      st.st_nlink != 1 || st.st_size < off_t(kReleaseLaterBytes))
    return -1;
  if (seen) *seen = st;
  return ::openat(at.folder, at.name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
#endif
}

bool Dos::unlink_held(const HostName& at, int held) {
  if (::unlinkat(at.folder, at.name, 0) != 0) {
    if (held >= 0) ::close(held);
    return false;
  }
  if (held >= 0) releases_.release(held);
  return true;
}

bool Dos::replace_run_file(const Resolved& r) {
#if defined(__EMSCRIPTEN__)
  return false;  // (the browser's DOS releases nothing later)
#endif
  const RunFile* known = known_run_file(r);
  if (!known || *known != RunFile::present) return false;
  HostName at = host_name_of(r);
  struct stat st {};
  int held = hold_for_release(at, &st);
  if (held < 0) return false;
  // A handle still open on it must go on seeing what a cut would leave it.
  for (const OpenFile& f : files_) {
    if (f.fd >= 0 && f.host_device == uint64_t(st.st_dev) && f.host_inode == uint64_t(st.st_ino)) {
      ::close(held);
      return false;
    }
  }
  return unlink_held(at, held);
}

void Dos::reserve_ahead(OpenFile& f, uint64_t at, size_t n) {
#if defined(__EMSCRIPTEN__)
  static_cast<void>(f);  // (memory files: nothing to allocate ahead)
  static_cast<void>(at);
  static_cast<void>(n);
#else
  if (at + n <= f.reserved_to) return;
  uint64_t from = std::max(at, f.reserved_to);
  f.reserved_to = at + n + kReserveAheadBytes;
  static_cast<void>(::fallocate(f.fd, FALLOC_FL_KEEP_SIZE, off_t(from), off_t(f.reserved_to - from)));
#endif
}

void Dos::trim_reserved(OpenFile& f) {
  if (f.reserved_to == 0) return;
  f.reserved_to = 0;
  // A cut to the size it has: the file keeps every byte, the blocks past its end go.
  struct stat st {};
  if (::fstat(f.fd, &st) == 0) static_cast<void>(::ftruncate(f.fd, st.st_size));
}

bool Dos::any_reserved() const {
  return std::any_of(files_.begin(), files_.end(),
                     [](const OpenFile& f) { return f.fd >= 0 && f.reserved_to; });
}

void Dos::trim_all_reserved() {
  for (size_t h = kFirstFileHandle; h < files_.size(); ++h) {
    if (files_[h].fd >= 0) trim_reserved(files_[h]);
  }
}

bool Dos::write_gathered(OpenFile& f, bool ask_handler) {
  if (!f.gathered.empty()) {
    if (write_host(f, f.gathered.data(), f.gathered.size(), ask_handler) != int64_t(f.gathered.size()))
      f.write_lost = true;
    f.gathered.clear();
  }
  return !f.write_lost;
}

void Dos::write_gathered_of_file(const OpenFile& f) {
  for (OpenFile& o : files_) {
    if (o.fd >= 0 && !o.gathered.empty() && o.host_device == f.host_device && o.host_inode == f.host_inode)
      write_gathered(o);
  }
}

void Dos::write_all_gathered() {
  for (OpenFile& f : files_) {
    if (f.fd >= 0 && !f.gathered.empty()) write_gathered(f);
  }
}

bool Dos::gather(OpenFile& f, const uint8_t* buffer, size_t count) {
  if (f.gathered.empty()) {
    off_t at = ::lseek(f.fd, 0, SEEK_CUR);
    if (at < 0) return false;
    f.gathered_at = uint64_t(at);
    // The block of a handle closed before, rather than a new one per file: a document of many
    // small track files would map, fault in and unmap a megabyte for each.
    if (f.gathered.capacity() == 0) f.gathered = std::move(spare_gathered_);
    f.gathered.reserve(kGatherBytes + 0x10000);
  }
  f.gathered.insert(f.gathered.end(), buffer, buffer + count);
  if (f.gathered.size() < kGatherBytes) return true;
  // Up to the last page boundary; the rest starts the next block.
  uint64_t end = (f.gathered_at + f.gathered.size()) & ~(kHostPageBytes - 1);
  size_t n = end > f.gathered_at ? size_t(end - f.gathered_at) : f.gathered.size();
  if (!hooked(drives_[f.drive])) reserve_ahead(f, f.gathered_at, n);
  // In the handle's own write: a broken disk is offered to the handler as before.
  if (write_host(f, f.gathered.data(), n, true) != int64_t(n)) {
    f.write_lost = true;
    f.gathered.clear();
    return true;
  }
  f.gathered.erase(f.gathered.begin(), f.gathered.begin() + ptrdiff_t(n));
  f.gathered_at += n;
  return true;
}

CarryResult Dos::open_host(const Resolved& r, int flags, uint8_t access) {
  int h = free_handle();
  if (h < 0) return {true, dos_error::kTooManyOpenFiles};
  HostName at = host_name_of(r);
  int fd = ::openat(at.folder, at.name, flags | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == ENOENT) return {true, dos_error::kPathNotFound};
    return {true, dos_error::kAccessDenied};
  }
  files_[h] = OpenFile{};
  files_[h].fd = fd;
  files_[h].drive = r.drive;
  files_[h].access = access;
  files_[h].run_file = !run_folder_.empty() && r.parent_host_path == run_folder_;
  struct stat st {};
  if (::fstat(fd, &st) == 0) {
    files_[h].host_device = uint64_t(st.st_dev);
    files_[h].host_inode = uint64_t(st.st_ino);
  }
  return {false, uint16_t(h)};
}

CarryResult Dos::open(const char* name, uint8_t mode) {
  write_all_gathered();
  uint8_t access = mode & 0x07;
  if (access > 2) return {true, dos_error::kInvalidFunction};
  Lease lease(*this, name, false);
  const Resolved& r = lease.r;
  if (r.error) return {true, r.error};
  if (r.is_directory) return {true, dos_error::kAccessDenied};
  if (access != 0 && read_only(r)) return {true, dos_error::kAccessDenied};
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  if (access != 0 && !stays_inside_drive(r.drive, r.host_path, true)) return {true, dos_error::kAccessDenied};
  CarryResult res = open_host(r, flags, access);
  if (res.carry && res.ax != dos_error::kTooManyOpenFiles) note_run_file(r, RunFile::unknown);
  return res;
}

CarryResult Dos::create(const char* name, uint16_t attributes) {
  write_all_gathered();
  for (int attempt = 0; attempt < kMaxCriticalRetries; ++attempt) {
    Lease lease(*this, name, true);
    const Resolved& r = lease.r;
    if (r.error) return {true, r.error};
    if (r.exists && r.is_directory) return {true, dos_error::kAccessDenied};
    if (r.components.empty()) return {true, dos_error::kPathNotFound};
    if (drives_[r.drive].write_protected) {
      bool retry;
      CarryResult f = fail_critical(r.drive, Critical::write_protect, true, &retry);
      if (retry) continue;
      return f;
    }
    if (r.exists && read_only(r)) return {true, dos_error::kAccessDenied};
    if (!stays_inside_drive(r.drive, r.host_path, true)) return {true, dos_error::kAccessDenied};
    // A new file is made where nothing stands, never through a link; an existing one is
    // truncated through a link only when that stays inside the drive (checked above). DOS
    // makes no link among its own track files.
    struct stat st {};
    bool is_link =
        r.exists && !known_run_file(r) && ::lstat(r.host_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    // A large track file of DOS's own is made anew rather than cut: the cut would free its
    // blocks in this call, the releasing thread frees them after it.
    bool anew = !r.exists || (!is_link && replace_run_file(r));
    int flags = anew ? O_RDWR | O_CREAT | O_EXCL : O_RDWR | O_TRUNC;
    CarryResult res = open_host(r, is_link ? flags : flags | O_NOFOLLOW, 2);
    if (res.carry) {
      if (res.ax != dos_error::kTooManyOpenFiles) note_run_file(r, RunFile::unknown);
      return res;
    }
    if (!r.exists) note_added(r.parent_host_path, r.host_name, false);
    if (!(attributes & dos_attr::kReadOnly))
      note_run_file(r, RunFile::present);
    else
      note_run_file(r, ::fchmod(files_[res.ax].fd, 0444) == 0 ? RunFile::read_only : RunFile::unknown);
    return res;
  }
  return {true, dos_error::kFailOnInt24};
}

CarryResult Dos::close(uint16_t handle) {
  OpenFile* f = file(handle);
  if (!f) return {true, dos_error::kInvalidHandle};
  write_gathered(*f, true);
  if (f->fd >= 0) trim_reserved(*f);
  bool lost = f->write_lost;
  if (f->fd >= 0) ::close(f->fd);
  if (f->gathered.capacity() > spare_gathered_.capacity()) {
    spare_gathered_ = std::move(f->gathered);
    spare_gathered_.clear();
  }
  if (handle >= kFirstFileHandle) *f = OpenFile{};
  if (lost) return {true, kWriteFault};
  return {false, 0};
}

CarryResult Dos::read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  OpenFile* f = file(handle);
  if (!f) return {true, dos_error::kInvalidHandle};
  if (f->fd < 0) return {false, 0};  // the standard devices have no input here
  if (f->access == 1) return {true, dos_error::kAccessDenied};
  write_gathered_of_file(*f);
  if (f->write_lost) return {true, kWriteFault};
  Drive& drive = drives_[f->drive];
  size_t done = 0;
  int retries = 0;
  std::optional<uint64_t> no_end;
  while (done < count) {
    bool broken = drive.host_io_failing || (drive.read_limit && *drive.read_limit == 0);
    if (broken && drive.read_limit && drive.read_limit_once) drive.read_limit.reset();
    std::optional<uint64_t>& read_end = f->run_file ? no_end : drive.read_end;
    if (read_end && *read_end == 0) break;
    size_t want = count - done;
    if (drive.read_limit) want = size_t(std::min<uint64_t>(want, *drive.read_limit));
    if (read_end) want = size_t(std::min<uint64_t>(want, *read_end));
    ssize_t n = broken ? (errno = EIO, -1) : ::read(f->fd, buffer + done, want);
    if (n > 0 && drive.read_limit) *drive.read_limit -= uint64_t(n);
    if (n > 0 && read_end) *read_end -= uint64_t(n);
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

void Dos::write_gathered_of_others(const OpenFile& f) {
  for (OpenFile& other : files_) {
    if (&other != &f && other.fd >= 0 && !other.gathered.empty() && other.host_device == f.host_device &&
        other.host_inode == f.host_inode)
      write_gathered(other);
  }
}

CarryResult Dos::end_file_here(OpenFile& f) {
  if (!write_gathered(f)) return {true, kWriteFault};
  off_t pos = ::lseek(f.fd, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f.fd, pos) != 0) return {true, dos_error::kAccessDenied};
  return {false, 0};
}

CarryResult Dos::write_ungathered(OpenFile& f, const uint8_t* buffer, size_t count) {
  if (!f.gathered.empty()) {
    int64_t w = write_host(f, f.gathered.data(), f.gathered.size(), true);
    bool whole = w == int64_t(f.gathered.size());
    f.gathered.clear();
    if (w < 0) return {true, dos_error::kFailOnInt24};
    if (!whole) f.write_lost = true;
    if (!whole) return {true, kWriteFault};
  }
  int64_t done = write_host(f, buffer, count, true);
  if (done < 0) return {true, dos_error::kFailOnInt24};
  return {false, uint16_t(done)};
}

// DOS's checks and failures, each a return, in the order a program meets them.
CarryResult Dos::write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  OpenFile* f = file(handle);
  if (!f) return {true, dos_error::kInvalidHandle};
  if (handle == kStdout || handle == kStderr) {
    for (uint16_t i = 0; i < count; ++i) console_.write(buffer[i]);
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
  write_gathered_of_others(*f);
  if (f->write_lost) return {true, kWriteFault};
  if (count == 0) return end_file_here(*f);  // DOS: a write of no bytes sets the file's end
  size_t wanted = count;
  if (drive.write_limit) wanted = size_t(std::min<uint64_t>(wanted, *drive.write_limit));
  // A broken disk is met at once, as the handler must be asked.
  CarryResult r{false, uint16_t(wanted)};
  if (drive.host_io_failing || !gather(*f, buffer, wanted)) {
    r = write_ungathered(*f, buffer, wanted);
  } else if (f->write_lost) {
    // Bytes of this call or of earlier ones the host did not take fail this call.
    r = {true, kWriteFault};
  }
  if (r.carry) return r;
  if (drive.write_limit) *drive.write_limit -= r.ax;
  return r;
}

SeekResult Dos::seek(uint16_t handle, uint8_t method, uint32_t offset) {
  OpenFile* f = file(handle);
  if (!f) return {true, dos_error::kInvalidHandle, 0};
  if (method > 2) return {true, dos_error::kInvalidFunction, 0};
  if (f->fd < 0) return {false, 0, 0};
  write_gathered_of_file(*f);
  if (f->write_lost) return {true, kWriteFault, 0};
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
  write_all_gathered();
  for (int attempt = 0; attempt < kMaxCriticalRetries; ++attempt) {
    Lease lease(*this, name, false);
    const Resolved& r = lease.r;
    if (r.error) return {true, r.error};
    if (r.is_directory || r.components.empty()) return {true, dos_error::kAccessDenied};
    if (drives_[r.drive].write_protected) {
      bool retry;
      CarryResult f = fail_critical(r.drive, Critical::write_protect, true, &retry);
      if (retry) continue;
      return f;
    }
    if (read_only(r)) return {true, dos_error::kAccessDenied};
    // The entry itself goes (a link, not what it leads to): only its folder must be the drive's.
    if (!stays_inside_drive(r.drive, r.host_path, false)) return {true, dos_error::kAccessDenied};
    HostName at = host_name_of(r);
    if (!unlink_held(at, hold_for_release(at))) {
      note_run_file(r, RunFile::unknown);
      return {true, dos_error::kAccessDenied};
    }
    note_run_file(r, RunFile::absent);
    note_removed(r.parent_host_path, r.host_name);
    return {false, 0};
  }
  return {true, dos_error::kFailOnInt24};
}

CarryResult Dos::rename(const char* old_name, const char* new_name) {
  write_all_gathered();
  for (int attempt = 0; attempt < kMaxCriticalRetries; ++attempt) {
    Lease from_lease(*this, old_name, false);
    const Resolved& from = from_lease.r;
    if (from.error) return {true, from.error};
    if (from.components.empty()) return {true, dos_error::kAccessDenied};
    Lease to_lease(*this, new_name, true);
    const Resolved& to = to_lease.r;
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
    // (DOS knows where its own track files are not.)
    struct stat existing {};
    if (!known_run_file(to) && ::lstat(to.host_path.c_str(), &existing) == 0)
      return {true, dos_error::kAccessDenied};
    if (!stays_inside_drive(from.drive, from.host_path, false) ||
        !stays_inside_drive(to.drive, to.host_path, false))
      return {true, dos_error::kAccessDenied};
    // A track file stays with the run, and nothing else joins it there.
    bool from_run = !run_folder_.empty() && from.parent_host_path == run_folder_;
    bool to_run = !run_folder_.empty() && to.parent_host_path == run_folder_;
    if (from_run != to_run) return {true, dos_error::kNotSameDevice};
    HostName old_at = host_name_of(from), new_at = host_name_of(to);
    if (::renameat(old_at.folder, old_at.name, new_at.folder, new_at.name) != 0) {
      note_run_file(from, RunFile::unknown);
      note_run_file(to, RunFile::unknown);
      return {true, dos_error::kAccessDenied};
    }
    const RunFile* moved = known_run_file(from);
    note_run_file(to, moved ? *moved : RunFile::unknown);
    note_run_file(from, RunFile::absent);
    note_removed(from.parent_host_path, from.host_name);
    note_added(to.parent_host_path, to.host_name, from.is_directory);
    return {false, 0};
  }
  return {true, dos_error::kFailOnInt24};
}

}  // namespace pc98
