// DOS's copy between two open files: what the program would do with reads and writes through
// its buffer, in a few large host calls. Only an accelerator: wherever the reads and writes
// could behave otherwise it copies nothing and leaves them to the program.
//
// Where both positions lie at the same offset in their pages the kernel copies whole pages
// (copy_file_range; a file system that shares extents copies nothing). Elsewhere the kernel's
// copy moves every page in two pieces and takes about twice as long as reads and writes of a
// large block, which DOS then does itself, each block ending on a page of the destination.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "machine/dos.hpp"
#include "machine/dos_internal.hpp"

namespace pc98 {

using namespace dos_detail;

#ifndef __EMSCRIPTEN__
namespace {

// What one kernel copy is asked to move: its count never overflows the host's size_t.
constexpr uint64_t kKernelCopyStep = uint64_t(1) << 30;
// DOS's own block: large enough that the host calls cost nothing beside the bytes.
constexpr size_t kCopyBlockBytes = 1024 * 1024;

}  // namespace
#endif

bool Dos::hooked(const Drive& drive) {
  return drive.write_limit || drive.read_limit || drive.read_end || drive.free_bytes ||
         drive.write_protected || drive.host_io_failing;
}

uint64_t Dos::copy_extent(const OpenFile& from, uint32_t count, uint16_t piece_bytes) {
  struct stat st {};
  off_t at = ::lseek(from.fd, 0, SEEK_CUR);
  if (at < 0 || ::fstat(from.fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  uint64_t held = uint64_t(st.st_size) > uint64_t(at) ? uint64_t(st.st_size) - uint64_t(at) : 0;
  if (held >= count) return count;
  // A source that ends early: its last piece is read short and filled with silence by the
  // program, and from there on every read finds the end.
  return held - held % piece_bytes;
}

CopyResult Dos::copy(uint16_t destination, uint16_t source, uint32_t count, uint16_t piece_bytes) {
  OpenFile* to = file(destination);
  OpenFile* from = file(source);
  if (!to || !from) return {true, dos_error::kInvalidHandle, 0};
#ifdef __EMSCRIPTEN__
  // The browser's file system has no kernel copy.
  static_cast<void>(count);
  static_cast<void>(piece_bytes);
  return {};
#else
  // A standard device, or a handle that the read or the write would refuse.
  if (to->fd < 0 || from->fd < 0 || to->access == 0 || from->access == 1) return {};
  if (count == 0 || piece_bytes == 0) return {};
  if (hooked(drives_[to->drive]) || hooked(drives_[from->drive])) return {};
  // Reading and writing one file through a buffer has its own order of bytes.
  if (to->host_device == from->host_device && to->host_inode == from->host_inode) return {};
  // What the read would see and what the write must follow: every gathered byte of both
  // files. The host's refusal of any of them is for the program's next call to report.
  write_gathered_of_file(*from);
  write_gathered_of_file(*to);
  if (to->write_lost || from->write_lost) return {};
  struct stat st {};
  if (::fstat(to->fd, &st) != 0 || !S_ISREG(st.st_mode)) return {};
  uint64_t want = copy_extent(*from, count, piece_bytes);
  off_t from_at = ::lseek(from->fd, 0, SEEK_CUR), to_at = ::lseek(to->fd, 0, SEEK_CUR);
  if (want == 0 || from_at < 0 || to_at < 0) return {};
  bool whole_pages = uint64_t(from_at) % kHostPageBytes == uint64_t(to_at) % kHostPageBytes;
  uint64_t done = whole_pages ? copy_in_kernel(*from, *to, want) : copy_through_buffer(*from, *to, want);
  host_copied_bytes_ += done;
  return {false, 0, uint32_t(done)};
#endif
}

#ifndef __EMSCRIPTEN__
uint64_t Dos::copy_in_kernel(OpenFile& from, OpenFile& to, uint64_t bytes) {
  uint64_t done = 0;
  while (done < bytes) {
    ssize_t n = ::copy_file_range(from.fd, nullptr, to.fd, nullptr,
                                  size_t(std::min(bytes - done, kKernelCopyStep)), 0);
    if (n < 0 && errno == EINTR) continue;
    // A host that cannot copy these files (EXDEV, ENOSYS, EINVAL, ...) or a disk that is
    // full: the program's writes meet it in their own way.
    if (n <= 0) break;
    done += uint64_t(n);
  }
  return done;
}

uint64_t Dos::copy_through_buffer(OpenFile& from, OpenFile& to, uint64_t bytes) {
  off_t to_at = ::lseek(to.fd, 0, SEEK_CUR);
  if (to_at < 0) return 0;
  if (copy_buffer_.size() < kCopyBlockBytes) copy_buffer_.resize(kCopyBlockBytes);
  uint8_t* block = copy_buffer_.data();
  uint64_t done = 0;
  while (done < bytes) {
    uint64_t page_offset = (uint64_t(to_at) + done) % kHostPageBytes;
    size_t want = size_t(std::min<uint64_t>(bytes - done, kCopyBlockBytes - page_offset));
    ssize_t got = ::read(from.fd, block, want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    reserve_ahead(to, uint64_t(to_at) + done, size_t(got));
    size_t written = 0;
    while (written < size_t(got)) {
      ssize_t n = ::write(to.fd, block + written, size_t(got) - written);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      written += size_t(n);
    }
    done += written;
    if (written < size_t(got)) {
      // The source read on past what the destination took: it goes back to where the
      // program's next read must start.
      ::lseek(from.fd, -off_t(size_t(got) - written), SEEK_CUR);
      break;
    }
  }
  return done;
}
#endif

}  // namespace pc98
