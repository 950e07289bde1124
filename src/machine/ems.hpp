// The EMS driver (LIM EMS 4.0 subset, INT 67h): 42h page counts, 43h allocate, 44h map,
// 45h release, 4Eh 00/01/03 page map save/restore/size, 57h 00 move, 58h 00 mappable
// physical address array.
//
// Logical pages live in a sparse memfd, each handle's pages side by side. The page frame
// (C000h, 64 KB) holds four physical pages of 16 KB, each a MAP_SHARED view of the logical
// page mapped there, so a mapping is a true alias and physical pages 0 and 1 form one 32 KB
// window. The driver also keeps one linear view of all pages: a move is one memmove, and
// the AV driver reads and writes through it. Untouched pages cost no host memory.
//
// The driver's device header at 0100:0000 carries the name "EMMXXXX0" at offset 0Ah, where
// programs look for it through the INT 67h vector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pc98 {

class Machine;

namespace ems_status {
constexpr uint8_t kOk = 0x00, kInternalError = 0x80, kInvalidHandle = 0x83, kUndefinedFunction = 0x84,
                  kNoMoreHandles = 0x85, kMoreThanTotal = 0x87, kMoreThanFree = 0x88, kZeroPages = 0x89,
                  kLogicalPageOutOfRange = 0x8A, kPhysicalPageOutOfRange = 0x8B, kOverlapMoved = 0x92,
                  kRegionTooLong = 0x93, kOffsetOutOfRange = 0x95, kRegionOver1MB = 0x96,
                  kUndefinedMemoryType = 0x98, kBeyondOneMegabyte = 0xA2;
}  // namespace ems_status

// The 18-byte region descriptor of function 57h.
namespace ems_move_region {
constexpr size_t kSize = 18;
constexpr size_t kLength = 0, kSourceType = 4, kSourceHandle = 5, kSourceOffset = 7, kSourcePage = 9,
                 kDestinationType = 11, kDestinationHandle = 12, kDestinationOffset = 14, kDestinationPage = 16;
constexpr uint8_t kConventional = 0, kExpanded = 1;
}  // namespace ems_move_region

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

  Ems(Machine& machine, uint16_t total_pages);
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

  // The driver's own access: `length` bytes at a byte address of a handle's memory, or
  // nullptr when they do not lie inside it.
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
  // Host memory the pages occupy (bytes allocated in the memfd).
  uint64_t allocated_bytes() const;

 private:
  struct Handle {
    bool used = false;
    uint32_t base_page = 0;  // first page in the memfd
    uint16_t pages = 0;
  };
  struct Mapping {
    uint16_t handle = kUnmapped;
    uint16_t logical = 0;
  };

  bool valid_handle(uint16_t handle) const;
  void view_page(int physical);  // make physical page p show its mapping
  long find_run(uint32_t pages) const;
  void compact();
  uint8_t* side(const uint8_t* d, size_t type_at, size_t handle_at, size_t offset_at, size_t page_at,
                uint32_t length, uint8_t* status, uint16_t* handle, uint32_t* address);

  Machine& machine_;
  uint16_t total_pages_;
  int fd_ = -1;
  uint8_t* linear_ = nullptr;
  uint8_t* frame_ = nullptr;
  std::array<Mapping, kPhysicalPages> map_{};
  std::vector<Handle> handles_;
  uint8_t header_[32] = {};
  bool recording_moves_ = false;
  std::vector<std::array<uint8_t, 18>> moves_;
};

struct EmsPageCounts {
  uint8_t status = 0;
  uint16_t free_pages = 0;   // BX
  uint16_t total_pages = 0;  // DX
};
struct EmsAllocation {
  uint8_t status = 0;
  uint16_t handle = 0;  // DX
};
struct EmsByteResult {
  uint8_t status = 0;
  uint16_t value = 0;  // AL (map size) or CX (array entries)
};

// The services (AH = status). Without a driver the call meets a lone IRET: AH keeps the
// function number, which callers see as a failure.
EmsPageCounts int67_page_counts();
EmsAllocation int67_allocate(uint16_t pages);
uint8_t int67_map(uint16_t handle, uint16_t logical, uint8_t physical);
uint8_t int67_release(uint16_t handle);
uint8_t int67_save_page_map(uint8_t* dest);
uint8_t int67_restore_page_map(const uint8_t* src);
EmsByteResult int67_page_map_size();
uint8_t int67_move(const uint8_t* descriptor);
EmsByteResult int67_mappable_array(uint8_t* dest);

}  // namespace pc98
