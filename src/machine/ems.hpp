// The EMS driver (LIM EMS 4.0 subset, INT 67h): 42h page counts, 43h allocate, 44h map,
// 45h release, 4Eh 00/01/03 page map save/restore/size, 57h 00 move, 58h 00 mappable
// physical address array.
//
// Logical pages live in a store (machine/ems_store.hpp), each handle's pages side by side:
// a move is one move within it, and the AV driver reads and writes through the driver's own
// read and write. The page frame (C000h, 64 KB) holds four physical pages of 16 KB at fixed
// addresses, coherent with the store as the store's form keeps them.
//
// The driver's device header at 0100:0000 carries the name "EMMXXXX0" at offset 0Ah, where
// programs look for it through the INT 67h vector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/ems_store.hpp"
#include "machine/int67.hpp"
#include "machine/memory.hpp"
#include "machine/settings.hpp"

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
  // a move also reaches conventional memory), INT 67h in `vectors`; its pages in a store of
  // the given form.
  Ems(MemoryMap& memory, LowMemory& vectors, uint16_t total_pages, EmsStoreKind store = default_ems_store());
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
  uint16_t handle_pages(uint16_t handle) const;
  // One page of int67_walk_pages: visit(context, bytes, to - from) on bytes [from, to) of a
  // handle's logical page in place, coherent with the frame; the status its map into
  // `physical` would give (nothing visited unless kOk).
  uint8_t visit_page(uint16_t handle, uint32_t logical, uint8_t physical, uint32_t from, uint32_t to,
                     EmsPageVisitor visit, void* context);
  uint8_t* frame() { return store_->frame(); }
  // What physical page p shows: {handle, logical page}, handle kUnmapped if nothing.
  std::array<uint16_t, 2> mapping(int physical) const;
  // Test hooks: the device name in the driver's header; a record of every move
  // descriptor the driver was given (while recording).
  void set_device_name(const char name[8]);
  void record_moves(bool on) { recording_moves_ = on; }
  const std::vector<std::array<uint8_t, 18>>& recorded_moves() const { return moves_; }
  // Host memory the pages occupy (the frame's copies written back first).
  uint64_t allocated_bytes() { return store_->allocated_bytes(); }
  // Whether physical page p is a shared view of its page (else a copy, or unmapped).
  bool shows_shared_view(int physical) const { return store_->shows_shared_view(physical); }

 private:
  struct Handle {
    bool used = false;
    uint32_t base_page = 0;  // first page in the store
    uint16_t pages = 0;
  };
  struct Mapping {
    uint16_t handle = kUnmapped;
    uint16_t logical = 0;
    bool operator==(const Mapping&) const = default;
  };
  using PageMap = std::array<Mapping, kPhysicalPages>;
  // One side of a move: host memory (conventional memory, the frame among it) or a byte
  // address in the store.
  struct Region {
    uint8_t* host = nullptr;
    uint16_t handle = kUnmapped;
    uint32_t address = 0;  // in the handle
    uint64_t at = 0;       // in the store
  };

  bool valid_handle(uint16_t handle) const;
  uint64_t store_address(uint16_t handle, uint32_t address) const {
    return uint64_t(handles_[handle].base_page) * kPageBytes + address;
  }
  void show(const PageMap& next);
  bool in_frame(const uint8_t* p, uint32_t length) const;
  long find_run(uint32_t pages) const;
  void compact();
  bool side(const uint8_t* d, size_t type_at, size_t handle_at, size_t offset_at, size_t page_at,
            uint32_t length, uint8_t* status, Region* region);

  MemoryMap& memory_;
  uint16_t total_pages_;
  std::unique_ptr<EmsStore> store_;
  PageMap map_{};
  std::vector<uint8_t> bounce_;  // a move between the frame and memory that may alias it
  std::vector<Handle> handles_;
  uint8_t header_[32] = {};
  bool recording_moves_ = false;
  std::vector<std::array<uint8_t, 18>> moves_;
};

}  // namespace pc98
