// The EMS driver (LIM EMS 4.0 subset, INT 67h): 42h page counts, 43h allocate, 44h map,
// 45h release, 4Eh 00/01/03 page map save/restore/size, 57h 00 move, 58h 00 mappable
// physical address array.
//
// Logical pages live in a sparse memfd, each handle's pages side by side, and the driver
// keeps one linear view of all of them: a move is one memmove, and the AV driver reads and
// writes through it. The page frame (C000h, 64 KB) holds four physical pages of 16 KB at
// fixed addresses. A physical page is plain memory holding a copy of the logical page
// mapped there: mapping another page writes the copy back and copies the new page in, which
// costs far less than remapping the memfd. While one logical page is shown in two physical
// pages, or its handle's memory has been handed out raw (handle_memory), those physical
// pages are MAP_SHARED views of it instead, so that every address of it is one memory.
// Everything that reaches the linear view around the frame takes the frame's copies into
// account: reads see what the frame shows and writes reach the frame's copies. Untouched
// pages cost no host memory.
//
// The driver's device header at 0100:0000 carries the name "EMMXXXX0" at offset 0Ah, where
// programs look for it through the INT 67h vector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/int67.hpp"
#include "machine/memory.hpp"

namespace pc98 {

class Ems {
 public:
  static constexpr uint32_t kPageBytes = 16384;
  static constexpr uint16_t kFrameSegment = 0xC000;
  static constexpr int kPhysicalPages = 4;
  static constexpr uint16_t kHeaderSegment = 0x0100;
  static constexpr uint16_t kEntryOffset = 0x0012;
  static constexpr uint32_t kMaxMoveBytes = 1048576;
  static constexpr int kMaxHandles = 255;
  static constexpr uint8_t kPageMapBytes = kPhysicalPages * 4;
  static constexpr uint16_t kUnmapped = 0xFFFF;

  // The driver makes itself resident: its header and page frame in `memory` (through which
  // a move also reaches conventional memory), INT 67h in `vectors`.
  Ems(MemoryMap& memory, LowMemory& vectors, uint16_t total_pages);
  ~Ems();
  Ems(const Ems&) = delete;
  Ems& operator=(const Ems&) = delete;

  uint16_t total_pages() const { return total_pages_; }
  uint16_t free_pages() const;
  uint8_t allocate(uint16_t pages, uint16_t* handle);
  uint8_t release(uint16_t handle);
  uint8_t map(uint8_t physical, uint16_t logical, uint16_t handle);
  void save_map(uint8_t* dest) const;
  uint8_t restore_map(const uint8_t* src);
  uint8_t move(const uint8_t* descriptor);
  uint16_t mappable_array(uint8_t* dest) const;

  // The driver's own access to `length` bytes at a byte address of a handle's memory,
  // coherent with the frame. False (nothing copied) when they do not lie inside it.
  bool contains(uint16_t handle, uint32_t address, uint32_t length) const;
  bool read(uint16_t handle, uint32_t address, uint8_t* dest, uint32_t length) const;
  bool write(uint16_t handle, uint32_t address, const uint8_t* src, uint32_t length);
  // The linear view itself at a byte address of a handle's memory, or nullptr when the
  // bytes do not lie inside it. The caller may keep the pointer and write through it at any
  // time, so from here until the handle is released its pages show in the frame as shared
  // views (valid until the next allocation, which may move the handle's pages).
  uint8_t* handle_memory(uint16_t handle, uint32_t address, uint32_t length);
  uint16_t handle_pages(uint16_t handle) const;
  uint8_t* frame() { return frame_; }
  // What physical page p shows: {handle, logical page}, handle kUnmapped if nothing.
  std::array<uint16_t, 2> mapping(int physical) const;
  // Test hooks: the device name in the driver's header; a record of every move
  // descriptor the driver was given (while recording).
  void set_device_name(const char name[8]);
  void record_moves(bool on) { recording_moves_ = on; }
  const std::vector<std::array<uint8_t, 18>>& recorded_moves() const { return moves_; }
  // Host memory the pages occupy (bytes allocated in the memfd, the frame's copies
  // written back first).
  uint64_t allocated_bytes();
  // Whether physical page p is a shared view of its page (else a copy, or unmapped).
  bool shows_shared_view(int physical) const { return shared_[physical]; }

 private:
  struct Handle {
    bool used = false;
    bool exposed = false;    // handle_memory handed out its linear view
    uint32_t base_page = 0;  // first page in the memfd
    uint16_t pages = 0;
  };
  struct Mapping {
    uint16_t handle = kUnmapped;
    uint16_t logical = 0;
    bool operator==(const Mapping&) const = default;
  };
  using PageMap = std::array<Mapping, kPhysicalPages>;

  bool valid_handle(uint16_t handle) const;
  uint32_t memfd_page(const Mapping& m) const { return handles_[m.handle].base_page + m.logical; }
  uint8_t* physical_page(int p) const { return frame_ + size_t(p) * kPageBytes; }
  // Shows `next` in the frame, writing back every copy that goes and choosing for each
  // physical page between a copy and a shared view.
  void show(const PageMap& next);
  void share_view(int physical);    // physical page p: a MAP_SHARED view of its page
  void plain_memory(int physical);  // physical page p: private zeroed memory
  void write_back(int physical);
  void copy_in(int physical);
  // Calls f(frame bytes, linear bytes, count) for each part of memfd bytes [lo, hi) that a
  // physical page holds as a copy.
  template <typename F>
  void each_copy(uint64_t lo, uint64_t hi, F f) const;
  void flush_copies(uint64_t lo, uint64_t hi);    // the copies' bytes into the memfd
  void refresh_copies(uint64_t lo, uint64_t hi);  // the memfd's bytes into the copies
  void written(uint64_t lo, uint64_t hi);         // the memfd's bytes [lo, hi) were written
  long find_run(uint32_t pages) const;
  void compact();
  uint8_t* side(const uint8_t* d, size_t type_at, size_t handle_at, size_t offset_at, size_t page_at,
                uint32_t length, uint8_t* status, uint16_t* handle, uint32_t* address);

  MemoryMap& memory_;
  uint16_t total_pages_;
  int fd_ = -1;
  uint8_t* linear_ = nullptr;
  uint8_t* frame_ = nullptr;
  PageMap map_{};
  std::array<bool, kPhysicalPages> shared_{};
  // Per memfd page: known to hold nothing (reads as zero, costs no memory), so a copy of
  // it is made with memset and an untouched copy is not written back.
  std::vector<uint8_t> hole_;
  std::vector<uint8_t> bounce_;  // a move between the frame and memory that may alias it
  std::vector<Handle> handles_;
  uint8_t header_[32] = {};
  bool recording_moves_ = false;
  std::vector<std::array<uint8_t, 18>> moves_;
};

}  // namespace pc98
