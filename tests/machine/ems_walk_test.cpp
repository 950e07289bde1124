// The in-place page walk on each page store: which parts of which pages the visitor gets, the
// frame around it (a page shown twice, writes through the frame not yet seen by the driver),
// holes that stay holes, pages beyond the handle, and the time the walk costs.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/ems.hpp"
#include "machine/int67.hpp"
#include "machine/machine.hpp"
#include "support/ems_bytes.hpp"
#include "support/machine_fixture.hpp"

namespace {

using namespace pc98;

constexpr uint32_t kPage = Ems::kPageBytes;

// Each part the visitor got, as its offset from the first byte walked and its length; every
// byte of it gets one added.
struct Parts {
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  uint32_t at = 0;
  static void add_one(void* context, uint8_t* bytes, uint32_t n) {
    Parts& p = *static_cast<Parts*>(context);
    p.seen.emplace_back(p.at, n);
    p.at += n;
    for (uint32_t i = 0; i < n; ++i) ++bytes[i];
  }
};

void clear_bytes(void*, uint8_t* bytes, uint32_t n) { std::memset(bytes, 0, n); }

class EmsWalkTest : public quivar_test::MachineTest, public ::testing::WithParamInterface<EmsStoreKind> {
 protected:
  EmsWalkTest() : MachineTest(256, GetParam()), ems_(*m_.ems()) {}
  uint8_t* page(int physical) { return ems_.frame() + physical * kPage; }
  uint16_t alloc(uint16_t pages) {
    EmsAllocation a = int67_allocate(pages);
    EXPECT_EQ(a.status, 0);
    return a.handle;
  }
  // A handle whose byte i is uint8_t(i * 7 + i / kPage).
  uint16_t patterned(uint16_t pages) {
    uint16_t h = alloc(pages);
    std::vector<uint8_t> b(size_t(pages) * kPage);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 7 + i / kPage);
    quivar_test::set_ems_bytes(ems_, h, 0, b);
    return h;
  }
  std::vector<uint8_t> bytes(uint16_t h, uint32_t address, uint32_t length) {
    return quivar_test::ems_bytes(ems_, h, address, length);
  }
  static uint8_t pattern(uint32_t i) { return uint8_t(i * 7 + i / kPage); }

  Ems& ems_;
};

TEST_P(EmsWalkTest, CrossesPagesAndEndsMidPage) {
  uint16_t h = patterned(4);
  int67_map(h, 3, 0);
  Parts parts;
  ASSERT_EQ(int67_walk_pages(h, 1000, 2 * kPage + 500, 0, Parts::add_one, &parts), 0);
  using Part = std::pair<uint32_t, uint32_t>;
  EXPECT_EQ(parts.seen,
            (std::vector<Part>{{0, kPage - 1000}, {kPage - 1000, kPage}, {2 * kPage - 1000, 500}}));
  std::vector<uint8_t> got = bytes(h, 0, 4 * kPage);
  for (uint32_t i = 0; i < 4 * kPage; ++i) {
    uint8_t expect = uint8_t(pattern(i) + (i >= 1000 && i < 2 * kPage + 500 ? 1 : 0));
    ASSERT_EQ(got[i], expect) << "byte " << i;
  }
  // Physical page 0 shows the last page walked, with what the walk left there.
  EXPECT_EQ(ems_.mapping(0), (std::array<uint16_t, 2>{h, 2}));
  EXPECT_EQ(std::memcmp(page(0), got.data() + 2 * kPage, kPage), 0);
}

TEST_P(EmsWalkTest, EmptyRangesVisitNothingAndMapNothing) {
  uint16_t h = patterned(2);
  int67_map(h, 1, 0);
  Parts parts;
  EXPECT_EQ(int67_walk_pages(h, 500, 500, 0, Parts::add_one, &parts), 0);
  EXPECT_EQ(int67_walk_pages(h, 600, 500, 0, Parts::add_one, &parts), 0);
  EXPECT_TRUE(parts.seen.empty());
  EXPECT_EQ(ems_.mapping(0), (std::array<uint16_t, 2>{h, 1}));
}

// Logical page 1 shown in physical pages 1 and 3, written through both before the walk (which
// the buffer store's copies have not seen yet), walked in place from physical page 0's side.
TEST_P(EmsWalkTest, APageShownTwiceStaysCoherentAroundTheWalk) {
  uint16_t h = patterned(3);
  int67_map(h, 1, 1);
  int67_map(h, 1, 3);
  page(1)[10] = 0x40;
  page(3)[20] = 0x50;
  Parts parts;
  ASSERT_EQ(int67_walk_pages(h, 0, 2 * kPage, 0, Parts::add_one, &parts), 0);
  for (int p : {1, 3}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(page(p)[10], 0x41);
    EXPECT_EQ(page(p)[20], 0x51);
    EXPECT_EQ(page(p)[30], uint8_t(pattern(kPage + 30) + 1));
  }
  EXPECT_EQ(ems_.mapping(0), (std::array<uint16_t, 2>{h, 1}));
  EXPECT_EQ(page(0)[10], 0x41);
  // Written through the frame after the walk: the driver and the other views see it.
  page(3)[40] = 0x60;
  int67_map(h, 2, 0);
  EXPECT_EQ(page(1)[40], 0x60);
  EXPECT_EQ(bytes(h, kPage + 10, 1)[0], 0x41);
  EXPECT_EQ(bytes(h, kPage + 40, 1)[0], 0x60);
  EXPECT_EQ(bytes(h, 5, 1)[0], uint8_t(pattern(5) + 1));
}

// A page shown as a copy and written through it keeps every byte the walk does not reach,
// also when the walk covers only part of it.
TEST_P(EmsWalkTest, APartlyWalkedPageKeepsWhatTheFrameHeldOutsideThePart) {
  uint16_t h = patterned(2);
  int67_map(h, 0, 2);
  page(2)[100] = 0xAA;
  page(2)[9000] = 0xBB;
  Parts parts;
  ASSERT_EQ(int67_walk_pages(h, 5000, 6000, 1, Parts::add_one, &parts), 0);
  EXPECT_EQ(page(2)[100], 0xAA);
  EXPECT_EQ(page(2)[5000], uint8_t(pattern(5000) + 1));
  EXPECT_EQ(page(2)[9000], 0xBB);
  EXPECT_EQ(page(1)[9000], 0xBB);
  int67_map(h, 1, 2);
  EXPECT_EQ(bytes(h, 100, 1)[0], 0xAA);
  EXPECT_EQ(bytes(h, 6000, 1)[0], pattern(6000));
}

TEST_P(EmsWalkTest, PagesBeyondTheHandleAreRefusedAndNotVisited) {
  uint16_t h = patterned(4);
  Parts parts;
  EXPECT_EQ(int67_walk_pages(h, 3 * kPage + 10, 6 * kPage, 2, Parts::add_one, &parts),
            ems_status::kLogicalPageOutOfRange);
  EXPECT_EQ(parts.seen, (std::vector<std::pair<uint32_t, uint32_t>>{{0, kPage - 10}}));
  EXPECT_EQ(ems_.mapping(2), (std::array<uint16_t, 2>{h, 3}));
  EXPECT_EQ(int67_walk_pages(99, 0, kPage, 0, Parts::add_one, &parts), ems_status::kInvalidHandle);
  EXPECT_EQ(int67_walk_pages(h, 0, kPage, 4, Parts::add_one, &parts), ems_status::kPhysicalPageOutOfRange);
  EXPECT_EQ(parts.seen.size(), 1u);
}

TEST_P(EmsWalkTest, PagesThatHoldNothingStayHolesUnlessTheVisitorWrites) {
  uint16_t h = alloc(200);
  EXPECT_EQ(int67_walk_pages(h, 0, 200 * kPage, 0, clear_bytes, nullptr), 0);
  EXPECT_LT(ems_.allocated_bytes(), 4 * kPage);
  Parts parts;
  EXPECT_EQ(int67_walk_pages(h, 7 * kPage + 3, 7 * kPage + 5, 0, Parts::add_one, &parts), 0);
  EXPECT_EQ(bytes(h, 7 * kPage, 8), (std::vector<uint8_t>{0, 0, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(page(0)[3], 1);
  EXPECT_GE(ems_.allocated_bytes(), kPage);
  EXPECT_LT(ems_.allocated_bytes(), 4 * kPage);
}

// Each page costs the time of one map call (so the interrupts due meet the walk where they
// met the maps).
TEST_P(EmsWalkTest, EachPageCostsWhatItsMapCosts) {
  uint16_t h = alloc(8);
  uint64_t t0 = m_.clock().now_ns();
  for (uint16_t p = 0; p < 8; ++p) int67_map(h, p, 0);
  uint64_t maps = m_.clock().now_ns() - t0;
  uint64_t t1 = m_.clock().now_ns();
  Parts parts;
  ASSERT_EQ(int67_walk_pages(h, 0, 8 * kPage, 0, Parts::add_one, &parts), 0);
  EXPECT_EQ(m_.clock().now_ns() - t1, maps);
  EXPECT_EQ(parts.seen.size(), 8u);
}

INSTANTIATE_TEST_SUITE_P(Stores, EmsWalkTest, quivar_test::kEveryEmsStore, quivar_test::ems_store_name);

}  // namespace
