/*
 * Checks the allocator that hands out conventional memory in 16-byte paragraphs, then the map
 * between segment addresses and host bytes. The allocator answers as DOS does: carry clear with a
 * segment in ax, or carry set with an error code, and the largest block comes back through the
 * pointer. Each test builds its own object.
 */
#include "machine/memory.hpp"

#include <gtest/gtest.h>

namespace {

using pc98::ConventionalMemory;

TEST(ConventionalMemory, AllocatesUntilFullAndReportsTheLargestBlock) {
  ConventionalMemory mem(100);  // 6400 paragraphs
  uint16_t largest = 0;
  auto a = mem.allocate(4096, &largest);
  ASSERT_FALSE(a.carry);
  EXPECT_EQ(a.ax, ConventionalMemory::kFirstSegment);
  auto b = mem.allocate(1500, &largest);
  ASSERT_FALSE(b.carry);
  EXPECT_EQ(b.ax, ConventionalMemory::kFirstSegment + 4096);
  // Only 804 paragraphs are left (6400 - 4096 - 1500), so 1000 fails with DOS error 8,
  // insufficient memory.
  auto c = mem.allocate(1000, &largest);
  ASSERT_TRUE(c.carry);
  EXPECT_EQ(c.ax, 8);
  EXPECT_EQ(largest, 6400 - 4096 - 1500);
}

TEST(ConventionalMemory, ReleasedBlockIsReusedAndBadSegmentsAreRefused) {
  ConventionalMemory mem(64);
  uint16_t largest;
  auto a = mem.allocate(100, &largest);
  auto b = mem.allocate(100, &largest);
  // One paragraph into a block is not its start; the refusal must leave the block intact for the
  // next release.
  EXPECT_TRUE(mem.release(uint16_t(a.ax + 1)).carry);
  EXPECT_FALSE(mem.release(a.ax).carry);
  auto c = mem.allocate(50, &largest);
  EXPECT_EQ(c.ax, a.ax);
  EXPECT_TRUE(mem.resize(c.ax, 101, &largest).carry) << "would run into the next block";
  EXPECT_EQ(largest, 100);
  EXPECT_FALSE(mem.resize(c.ax, 100, &largest).carry);
  EXPECT_FALSE(mem.release(b.ax).carry);
}

TEST(ConventionalMemory, ZeroKilobytesHasNoRoom) {
  ConventionalMemory mem(0);
  uint16_t largest = 99;
  EXPECT_TRUE(mem.allocate(1, &largest).carry);
  EXPECT_EQ(largest, 0);
}

TEST(MemoryMap, ResolvesBothWaysOnlyInsideRegions) {
  pc98::MemoryMap map;
  uint8_t block[64];
  map.add(0xA0000, sizeof block, block);
  EXPECT_EQ(map.resolve(pc98::FarPtr{0x10, 0xA000}), block + 0x10);
  EXPECT_EQ(map.resolve(pc98::FarPtr{0x00, 0xA001}), block + 0x10) << "another seg:off of the same byte";
  // 30h + 20h ends at 50h, beyond the 40h bytes mapped.
  EXPECT_EQ(map.resolve(pc98::FarPtr{0x30, 0xA000}, 0x20), nullptr) << "runs past the region";
  EXPECT_EQ(map.resolve(pc98::FarPtr{0, 0x9000}), nullptr);
  auto far = map.far_of(block + 0x21);
  ASSERT_TRUE(far.has_value());
  EXPECT_EQ(far->linear(), 0xA0021u);
  uint8_t other;
  EXPECT_FALSE(map.far_of(&other).has_value());
}

}  // namespace
