// The EMS store in a sparse memory file (see ems_store.hpp), where the host has one.
#include <memory>
#include <stdexcept>

#include "machine/ems_frame_copies.hpp"

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define QUIVAR_EMS_MEMFD 1
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pc98 {

#ifdef QUIVAR_EMS_MEMFD

namespace {

// Keeps the pages in a memory file mapped whole at linear_. A page shown twice is mapped from the
// same file into both frame positions, so a write through either is at once seen in the other and
// in the store, with nothing to merge.
class MemfdStore final : public FrameCopies {
 public:
  explicit MemfdStore(uint32_t pages) : FrameCopies(pages) {
    size_t bytes = size_t(pages) * kPageBytes;
    fd_ = ::memfd_create("pc98-ems", MFD_CLOEXEC);
    // A file grown by ftruncate is one large hole that reads as zero, which agrees with hole_
    // starting out set for each page.
    if (fd_ < 0 || ::ftruncate(fd_, off_t(bytes)) != 0)
      throw std::runtime_error("EMS: cannot create its memory");
    // mmap refuses a length of zero, so a store without pages leaves linear_ null.
    if (bytes) {
      void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (p == MAP_FAILED) throw std::runtime_error("EMS: cannot map its memory");
      linear_ = static_cast<uint8_t*>(p);
    }
    // Reserves the frame's addresses once; share_view() and plain_memory() later replace single
    // pages inside this range.
    void* f = ::mmap(nullptr, kFrameBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (f == MAP_FAILED) throw std::runtime_error("EMS: cannot reserve the page frame");
    frame_ = static_cast<uint8_t*>(f);
  }
  ~MemfdStore() override {
    // One call removes the whole range, whatever mix of views and private memory it holds by then.
    if (frame_) ::munmap(frame_, kFrameBytes);
    if (linear_) ::munmap(linear_, size_t(pages_) * kPageBytes);
    if (fd_ >= 0) ::close(fd_);
  }
  MemfdStore(const MemfdStore&) = delete;
  MemfdStore& operator=(const MemfdStore&) = delete;

 private:
  bool shares_doubles() const override { return true; }

  void share_view(int physical) override {
    uint32_t page = map_[physical];
    // MAP_FIXED swaps the mapping at the same address, so pointers into the frame stay valid.
    void* r = ::mmap(physical_page(physical), kPageBytes, PROT_READ | PROT_WRITE,
                     MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd_, off_t(page) * kPageBytes);
    if (r == MAP_FAILED) throw std::runtime_error("EMS: cannot map a physical page");
    shared_[physical] = true;
    hole_[page] = 0;  // written through at any time from now on
  }

  void plain_memory(int physical) override {
    // The replaced view's bytes stay in the file; the new private memory starts as zeros.
    void* r = ::mmap(physical_page(physical), kPageBytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (r == MAP_FAILED) throw std::runtime_error("EMS: cannot map a physical page");
    shared_[physical] = false;
  }

  // A write into the file fills the new memory without the page faults that the first
  // write through the view takes.
  bool fill_hole(uint32_t page, const uint8_t* copy) override {
    // A short write counts as failure too, and the caller then copies the whole page through
    // linear_.
    return ::pwrite(fd_, copy, kPageBytes, off_t(page) * kPageBytes) == ssize_t(kPageBytes);
  }

  // The memory goes back to the host; the pages read as zero.
  void give_back(uint32_t first, uint32_t count) override {
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(first) * kPageBytes,
                off_t(count) * kPageBytes);
  }

  uint64_t held_bytes() const override {
    struct stat st {};
    ::fstat(fd_, &st);
    // st_blocks counts 512-byte units whatever the file system's block size, and holes add nothing
    // to it.
    return uint64_t(st.st_blocks) * 512;
  }

  int fd_ = -1;
};

}  // namespace

bool has_memfd_store() { return true; }

std::unique_ptr<EmsStore> make_memfd_store(uint32_t pages) { return std::make_unique<MemfdStore>(pages); }

#else

bool has_memfd_store() { return false; }

std::unique_ptr<EmsStore> make_memfd_store(uint32_t) {
  throw std::runtime_error("EMS: this host has no memory files (PC98_EMS_STORE=buffer)");
}

#endif

}  // namespace pc98
