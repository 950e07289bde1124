// The EMS stand-in: real page aliasing through the frame, mapping rules, the page map, moves.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "machine/bytes.hpp"
#include "machine/ems.hpp"
#include "machine/machine.hpp"

namespace {

using namespace pc98;

class EmsTest : public ::testing::Test {
 protected:
  EmsTest() : m_(settings()), current_(m_), ems_(*m_.ems()) {}
  static Settings settings() {
    Settings s;
    s.drives[0] = "/tmp";
    s.ems_pages = 256;
    return s;
  }
  uint8_t* page(int physical) { return ems_.frame() + physical * Ems::kPageBytes; }
  uint16_t alloc(uint16_t pages) {
    EmsAllocation a = int67_allocate(pages);
    EXPECT_EQ(a.status, 0);
    return a.handle;
  }
  // A 57h descriptor between two expanded regions.
  std::array<uint8_t, 18> expanded_move(uint16_t dh, uint32_t da, uint16_t sh, uint32_t sa, uint32_t length) {
    std::array<uint8_t, 18> d{};
    put_le32(&d[0], length);
    d[4] = 1;
    put_le16(&d[5], sh);
    put_le16(&d[7], uint16_t(sa & 0x3FFF));
    put_le16(&d[9], uint16_t(sa >> 14));
    d[11] = 1;
    put_le16(&d[12], dh);
    put_le16(&d[14], uint16_t(da & 0x3FFF));
    put_le16(&d[16], uint16_t(da >> 14));
    return d;
  }

  Machine m_;
  CurrentMachine current_;
  Ems& ems_;
};

TEST_F(EmsTest, CountsAndAllocation) {
  EXPECT_EQ(int67_page_counts().free_pages, 256);
  uint16_t h = alloc(100);
  EXPECT_NE(h, 0);
  EXPECT_EQ(int67_page_counts().free_pages, 156);
  EXPECT_EQ(int67_allocate(157).status, ems_status::kMoreThanFree);
  EXPECT_EQ(int67_allocate(300).status, ems_status::kMoreThanTotal);
  EXPECT_EQ(int67_allocate(0).status, ems_status::kZeroPages);
  EXPECT_EQ(int67_release(h), 0);
  EXPECT_EQ(int67_release(h), ems_status::kInvalidHandle);
  EXPECT_EQ(int67_page_counts().free_pages, 256);
}

TEST_F(EmsTest, APageMappedTwiceIsOneMemoryAndPages0And1AreOneWindow) {
  uint16_t h = alloc(4);
  int67_map(h, 2, 0);
  int67_map(h, 2, 3);
  page(0)[100] = 0x5A;
  EXPECT_EQ(page(3)[100], 0x5A);
  int67_map(h, 0, 0);
  int67_map(h, 1, 1);
  // A write across the 16 KB boundary lands in logical pages 0 and 1.
  std::memset(page(0) + Ems::kPageBytes - 2, 0x77, 4);
  int67_map(h, 1, 2);
  EXPECT_EQ(page(2)[0], 0x77);
  EXPECT_EQ(page(2)[1], 0x77);
  EXPECT_EQ(page(2)[2], 0x00);
  uint8_t* linear = ems_.handle_memory(h, Ems::kPageBytes - 2, 4);
  ASSERT_NE(linear, nullptr);
  EXPECT_EQ(linear[3], 0x77);
}

TEST_F(EmsTest, MappingBeyondTheHandleIsRefusedAndKeepsThePreviousPage) {
  uint16_t h = alloc(3);
  int67_map(h, 1, 0);
  page(0)[0] = 0x11;
  EXPECT_EQ(int67_map(h, 3, 0), ems_status::kLogicalPageOutOfRange);
  EXPECT_EQ(page(0)[0], 0x11);
  EXPECT_EQ(int67_map(h, 0, 4), ems_status::kPhysicalPageOutOfRange);
  EXPECT_EQ(int67_map(99, 0, 0), ems_status::kInvalidHandle);
  EXPECT_EQ((ems_.mapping(0)), (std::array<uint16_t, 2>{h, 1}));
}

TEST_F(EmsTest, SavedPageMapComesBackExactly) {
  uint16_t h = alloc(8);
  int67_map(h, 5, 0);
  int67_map(h, 6, 1);
  EmsByteResult size = int67_page_map_size();
  ASSERT_EQ(size.status, 0);
  std::vector<uint8_t> saved(size.value);
  int67_save_page_map(saved.data());
  page(0)[7] = 0x42;
  int67_map(h, 0, 0);
  int67_map(h, 1, 1);
  EXPECT_NE(page(0)[7], 0x42);
  EXPECT_EQ(int67_restore_page_map(saved.data()), 0);
  EXPECT_EQ(page(0)[7], 0x42);
  EXPECT_EQ((ems_.mapping(1)), (std::array<uint16_t, 2>{h, 6}));
}

TEST_F(EmsTest, MappableArrayGivesFourAdjacentPages) {
  uint8_t array[64];
  EmsByteResult r = int67_mappable_array(array);
  ASSERT_EQ(r.value, 4);
  EXPECT_EQ(get_le16(array + 0), 0xC000);
  EXPECT_EQ(get_le16(array + 2), 0);
  EXPECT_EQ(get_le16(array + 4), 0xC400) << "page 1 directly above page 0";
  EXPECT_EQ(m_.far_pointer(FarPtr{0, 0xC400}), page(1));
}

TEST_F(EmsTest, MovesAreOverlapSafeInBothDirections) {
  uint16_t h = alloc(8);
  uint8_t* mem = ems_.handle_memory(h, 0, 8 * Ems::kPageBytes);
  for (uint32_t i = 0; i < 40000; ++i) mem[i] = uint8_t(i * 7);
  std::vector<uint8_t> before(mem, mem + 40000);
  auto up = expanded_move(h, 100, h, 0, 40000);
  EXPECT_EQ(int67_move(up.data()), ems_status::kOverlapMoved);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), mem + 100));
  auto down = expanded_move(h, 0, h, 100, 40000);
  EXPECT_EQ(int67_move(down.data()), ems_status::kOverlapMoved);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), mem));
}

TEST_F(EmsTest, MoveChecksItsRegions) {
  uint16_t h = alloc(2);
  auto too_long = expanded_move(h, 0, h, 16384, 16385);
  EXPECT_EQ(int67_move(too_long.data()), ems_status::kRegionTooLong);
  auto big = expanded_move(h, 0, h, 0, 1048577);
  EXPECT_EQ(int67_move(big.data()), ems_status::kRegionOver1MB);
  auto bad_page = expanded_move(h, 0, h, 2 * 16384, 1);
  EXPECT_EQ(int67_move(bad_page.data()), ems_status::kLogicalPageOutOfRange);
  auto bad_handle = expanded_move(h, 0, 77, 0, 1);
  EXPECT_EQ(int67_move(bad_handle.data()), ems_status::kInvalidHandle);
}

TEST_F(EmsTest, MovesToAndFromConventionalMemory) {
  uint16_t h = alloc(1);
  uint16_t largest;
  uint16_t segment = m_.conventional().allocate(16, &largest).ax;
  uint8_t* conv = m_.far_pointer(FarPtr{0, segment}, 256);
  for (int i = 0; i < 256; ++i) conv[i] = uint8_t(i);
  std::array<uint8_t, 18> d{};
  put_le32(&d[0], 256);
  d[4] = 0;  // conventional source: offset and segment
  put_le16(&d[7], 0);
  put_le16(&d[9], segment);
  d[11] = 1;
  put_le16(&d[12], h);
  put_le16(&d[14], 1000);
  EXPECT_EQ(int67_move(d.data()), 0);
  EXPECT_EQ(ems_.handle_memory(h, 1000, 1)[255], 255);
  put_le16(&d[9], 0x9FFF);  // nothing of the machine's there
  EXPECT_EQ(int67_move(d.data()), ems_status::kBeyondOneMegabyte);
}

TEST_F(EmsTest, ReleasedPagesReadAsZeroAndFragmentedSpaceIsCompacted) {
  uint16_t a = alloc(100);
  uint16_t b = alloc(100);
  ems_.handle_memory(b, 0, 1)[0] = 0xBB;
  int67_map(b, 0, 0);
  int67_release(a);
  uint16_t c = alloc(120);  // only fits once b has moved down
  EXPECT_EQ(ems_.handle_memory(b, 0, 1)[0], 0xBB) << "b keeps its data when moved";
  EXPECT_EQ(page(0)[0], 0xBB) << "and its mapping";
  EXPECT_EQ(ems_.handle_memory(c, 0, 1)[0], 0) << "new pages are clean";
}

TEST_F(EmsTest, UntouchedPagesCostNoHostMemory) {
  uint16_t h = alloc(256);
  EXPECT_LT(ems_.allocated_bytes(), 64 * 1024u);
  int67_map(h, 17, 0);
  std::memset(page(0), 1, Ems::kPageBytes);
  EXPECT_GE(ems_.allocated_bytes(), Ems::kPageBytes);
  EXPECT_LT(ems_.allocated_bytes(), 4 * Ems::kPageBytes);
}

TEST(EmsDriver, NoDriverMeansNoDeviceAndCallsFail) {
  Settings s;
  s.drives[0] = "/tmp";
  s.ems_pages = std::nullopt;
  Machine m(s);
  CurrentMachine current(m);
  EXPECT_EQ(m.ems(), nullptr);
  EXPECT_NE(int67_allocate(1).status, 0);
  FarPtr v = m.vector(0x67);
  const uint8_t* name = m.far_pointer(FarPtr{0x0A, v.segment}, 3);
  ASSERT_NE(name, nullptr) << "the IRET stub's bytes are readable";
  EXPECT_NE(std::memcmp(name, "EMM", 3), 0);
}

}  // namespace
