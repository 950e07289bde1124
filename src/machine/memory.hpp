// The parts of the 1 MB real-mode address space that the program reaches through far
// pointers: every device that owns memory (low memory, the conventional arena, the text
// screen, the graphics planes, the EMS page frame, driver headers) registers it here.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/types.hpp"

namespace pc98 {

struct MemoryRegion {
  uint32_t linear_base = 0;
  uint32_t size = 0;
  uint8_t* host = nullptr;
};

class MemoryMap {
 public:
  void add(uint32_t linear_base, uint32_t size, uint8_t* host);
  // Host memory behind seg:off, or nullptr unless all `length` bytes lie in one region.
  uint8_t* resolve(FarPtr p, uint32_t length = 1) const;
  uint8_t* resolve_linear(uint32_t linear, uint32_t length = 1) const;
  // The far address (normalised, offset 0..15) of host memory inside a region.
  std::optional<FarPtr> far_of(const void* host, uint32_t length = 1) const;

 private:
  std::vector<MemoryRegion> regions_;
};

// 0000:0000 .. 0000:05FF: the interrupt vectors and the BIOS work area.
class LowMemory {
 public:
  static constexpr uint32_t kSize = 0x600;
  static constexpr uint16_t kKeyStateBitmap = 0x052A;  // 16 bytes, one bit per key code
  static constexpr uint16_t kChargerModeShadow = 0x0495;
  static constexpr uint16_t kChargerTileShadow = 0x0496;  // four bytes, plane 0 first

  uint8_t* data() { return bytes_; }
  uint8_t& operator[](uint16_t offset) { return bytes_[offset]; }

  FarPtr vector(uint8_t n) const;
  void set_vector(uint8_t n, FarPtr p);

 private:
  uint8_t bytes_[kSize] = {};
};

// The arena that DOS allocates paragraphs from (INT 21h 48h/49h/4Ah). It starts at a fixed
// segment and holds exactly the configured kilobytes, so running out can be tested.
class ConventionalMemory {
 public:
  static constexpr uint16_t kFirstSegment = 0x1000;
  static constexpr uint32_t kMaxKilobytes = (0xA000 - kFirstSegment) * 16 / 1024;

  explicit ConventionalMemory(uint32_t kilobytes);

  uint8_t* data() { return bytes_.data(); }
  uint32_t size_bytes() const { return uint32_t(bytes_.size()); }

  // DOS results: carry clear with the segment in AX, or carry set with AX = 8 and the
  // largest free block (paragraphs) in *largest.
  CarryResult allocate(uint16_t paragraphs, uint16_t* largest);
  CarryResult release(uint16_t segment);
  CarryResult resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest);

 private:
  struct Block {
    uint16_t segment;
    uint32_t paragraphs;
  };
  uint32_t total_paragraphs() const { return uint32_t(bytes_.size() / 16); }
  // First free gap of at least `paragraphs`, or -1; also the largest gap.
  long find_gap(uint32_t paragraphs, uint32_t* largest) const;

  std::vector<uint8_t> bytes_;
  std::vector<Block> blocks_;  // allocated, sorted by segment
};

}  // namespace pc98
