/*
 * Translates between the program's far addresses and host memory, keeps the interrupt vectors, and
 * hands out paragraphs of the conventional arena. Lookups in either direction scan the registered
 * regions in the order they were added, and the first one that holds the whole range wins.
 * Allocation, release and resizing share one list of blocks sorted by segment, kept outside the
 * arena's bytes. Free space is not recorded: it is whatever lies between the blocks, so released
 * neighbours merge by themselves.
 */
#include "machine/memory.hpp"

#include <algorithm>

#include "machine/bytes.hpp"

namespace pc98 {

namespace {
constexpr uint16_t kDosErrorNotEnoughMemory = 8;
constexpr uint16_t kDosErrorBadBlock = 9;
}  // namespace

void MemoryMap::add(uint32_t linear_base, uint32_t size, uint8_t* host) {
  regions_.push_back({linear_base, size, host});
}

uint8_t* MemoryMap::resolve_linear(uint32_t linear, uint32_t length) const {
  for (const MemoryRegion& r : regions_) {
    // The end is computed in 64 bits, so a range near the top of the 32-bit space cannot wrap
    // round and seem to fit.
    if (linear >= r.linear_base && uint64_t(linear) + length <= uint64_t(r.linear_base) + r.size)
      return r.host + (linear - r.linear_base);
  }
  return nullptr;
}

uint8_t* MemoryMap::resolve(FarPtr p, uint32_t length) const { return resolve_linear(p.linear(), length); }

std::optional<FarPtr> MemoryMap::far_of(const void* host, uint32_t length) const {
  auto* p = static_cast<const uint8_t*>(host);
  for (const MemoryRegion& r : regions_) {
    if (p >= r.host && p + length <= r.host + r.size) {
      uint32_t linear = r.linear_base + uint32_t(p - r.host);
      // Linear 12345h becomes 1234h:0005h.
      return FarPtr{uint16_t(linear & 0xF), uint16_t(linear >> 4)};
    }
  }
  return std::nullopt;
}

FarPtr LowMemory::vector(uint8_t n) const {
  // Four bytes per vector, offset word first: vector 15h lies at 54h.
  const uint8_t* p = bytes_ + n * 4;
  return FarPtr{get_le16(p), get_le16(p + 2)};
}

void LowMemory::set_vector(uint8_t n, FarPtr v) {
  uint8_t* p = bytes_ + n * 4;
  put_le16(p, v.offset);
  put_le16(p + 2, v.segment);
}

ConventionalMemory::ConventionalMemory(uint32_t kilobytes) : bytes_(size_t(kilobytes) * 1024) {}

long ConventionalMemory::find_gap(uint32_t paragraphs, uint32_t* largest) const {
  uint32_t cursor = 0;  // paragraphs from the arena's start
  long found = -1;
  uint32_t best = 0;
  // The scan goes on after the first fit, because the largest gap is known only once each gap has
  // been measured.
  auto consider = [&](uint32_t end) {
    uint32_t gap = end - cursor;
    best = std::max(best, gap);
    if (found < 0 && gap >= paragraphs) found = long(cursor);
  };
  for (const Block& b : blocks_) {
    uint32_t start = uint32_t(b.segment - kFirstSegment);
    consider(start);
    cursor = start + b.paragraphs;
  }
  // The space behind the last block is a gap too; with no blocks it is the whole arena.
  consider(total_paragraphs());
  if (largest) *largest = best;
  return found;
}

CarryResult ConventionalMemory::allocate(uint16_t paragraphs, uint16_t* largest) {
  uint32_t best = 0;
  long at = find_gap(paragraphs, &best);
  if (at < 0) {
    if (largest) *largest = uint16_t(std::min<uint32_t>(best, 0xFFFF));
    return {true, kDosErrorNotEnoughMemory};
  }
  uint16_t segment = uint16_t(kFirstSegment + at);
  Block b{segment, paragraphs};
  // find_gap subtracts neighbouring positions as unsigned numbers, so the list has to stay sorted
  // by segment.
  blocks_.insert(std::upper_bound(blocks_.begin(), blocks_.end(), b,
                                  [](const Block& x, const Block& y) { return x.segment < y.segment; }),
                 b);
  return {false, segment};
}

CarryResult ConventionalMemory::release(uint16_t segment) {
  auto it =
      std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.segment == segment; });
  if (it == blocks_.end()) return {true, kDosErrorBadBlock};
  blocks_.erase(it);
  return {false, 0};
}

CarryResult ConventionalMemory::resize(uint16_t segment, uint16_t paragraphs, uint16_t* largest) {
  auto it =
      std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.segment == segment; });
  if (it == blocks_.end()) return {true, kDosErrorBadBlock};
  uint32_t start = uint32_t(segment - kFirstSegment);
  // A block grows only in place, up to the next block or the arena's end. With blocks at 1000h and
  // 1010h, the first can have at most 10h paragraphs.
  uint32_t limit =
      (it + 1 == blocks_.end()) ? total_paragraphs() : uint32_t((it + 1)->segment - kFirstSegment);
  if (start + paragraphs > limit) {
    // This counts the block's present paragraphs as well: it is the largest total size, not the
    // possible growth. The block itself is left unchanged.
    if (largest) *largest = uint16_t(std::min<uint32_t>(limit - start, 0xFFFF));
    return {true, kDosErrorNotEnoughMemory};
  }
  it->paragraphs = paragraphs;
  return {false, 0};
}

}  // namespace pc98
