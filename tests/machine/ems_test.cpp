// The EMS stand-in on each page store: a page shown twice is one memory, mapping rules, the
// page map, moves.
#include "machine/ems.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "machine/audio.hpp"
#include "machine/av_driver.hpp"
#include "machine/bytes.hpp"
#include "machine/machine.hpp"
#include "support/ems_bytes.hpp"
#include "support/machine_fixture.hpp"

namespace {

using namespace pc98;

class EmsTest : public quivar_test::MachineTest, public ::testing::WithParamInterface<EmsStoreKind> {
 protected:
  EmsTest() : MachineTest(256, GetParam()), ems_(*m_.ems()) {}
  std::vector<uint8_t> bytes(uint16_t h, uint32_t address, uint32_t length) {
    return quivar_test::ems_bytes(ems_, h, address, length);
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

  Ems& ems_;
};

TEST_P(EmsTest, CountsAndAllocation) {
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

// A page shown in two physical pages: shared views are one memory at once; the buffer's
// copies are made one at the next driver call. Either way the driver's read, write and
// moves see every write.
TEST_P(EmsTest, APageMappedTwiceIsOneMemory) {
  uint16_t h = alloc(4);
  int67_map(h, 2, 0);
  int67_map(h, 2, 3);
  page(0)[100] = 0x5A;
  if (GetParam() == EmsStoreKind::memfd) {
    EXPECT_EQ(page(3)[100], 0x5A) << "shared views";
  }
  int67_map(h, 1, 1);  // any driver call
  EXPECT_EQ(page(3)[100], 0x5A);
  // Written through both since the last call: the driver sees both.
  page(3)[101] = 0x6B;
  page(0)[102] = 0x7C;
  EXPECT_EQ(bytes(h, 2 * Ems::kPageBytes + 100, 3), (std::vector<uint8_t>{0x5A, 0x6B, 0x7C}));
  EXPECT_EQ(page(0)[101], 0x6B);
  EXPECT_EQ(page(3)[102], 0x7C);
  // The driver's write, a move out of and a move into the page reach both physical pages.
  const uint8_t put[2] = {1, 2};
  ASSERT_TRUE(ems_.write(h, 2 * Ems::kPageBytes + 200, put, 2));
  EXPECT_EQ(page(0)[200], 1);
  EXPECT_EQ(page(3)[201], 2);
  page(3)[300] = 0x33;
  auto out = expanded_move(h, 0, h, 2 * Ems::kPageBytes + 300, 1);
  EXPECT_EQ(int67_move(out.data()), 0);
  EXPECT_EQ(bytes(h, 0, 1)[0], 0x33);
  auto in = expanded_move(h, 2 * Ems::kPageBytes + 400, h, 0, 1);
  EXPECT_EQ(int67_move(in.data()), 0);
  EXPECT_EQ(page(0)[400], 0x33);
  EXPECT_EQ(page(3)[400], 0x33);
  // Mapped away from both, the page keeps every byte.
  int67_map(h, 0, 0);
  int67_map(h, 0, 3);
  int67_map(h, 2, 2);
  EXPECT_EQ(page(2)[100], 0x5A);
  EXPECT_EQ(page(2)[101], 0x6B);
  EXPECT_EQ(page(2)[102], 0x7C);
  EXPECT_EQ(page(2)[201], 2);
}

// A move into the frame seen as conventional memory, across two physical pages that show
// one page: one piece after the other, so the later bytes win, and at once in both.
TEST_P(EmsTest, AMoveIntoAPageShownTwiceReachesBothAtOnce) {
  uint16_t h = alloc(2);
  uint16_t largest;
  uint16_t segment = m_.conventional().allocate(2048, &largest).ax;
  constexpr uint32_t kLength = Ems::kPageBytes + 100;
  uint8_t* conv = m_.far_pointer(FarPtr{0, segment}, kLength);
  for (uint32_t i = 0; i < kLength; ++i) conv[i] = uint8_t(i % 253);
  int67_map(h, 1, 0);
  int67_map(h, 1, 1);
  page(0)[50] = 0xEE;  // not yet seen in page 1 on the buffer store
  std::array<uint8_t, 18> d{};
  put_le32(&d[0], kLength);
  put_le16(&d[9], segment);
  put_le16(&d[14], uint16_t(Ems::kPageBytes - 100));  // the frame from the last 100 bytes of page 0
  put_le16(&d[16], Ems::kFrameSegment);
  EXPECT_EQ(int67_move(d.data()), 0);
  // The piece in physical page 1 came second and covers the whole page.
  for (uint32_t at : {0u, 50u, 16283u, 16284u, 16383u}) {
    EXPECT_EQ(page(0)[at], conv[at + 100]) << at;
    EXPECT_EQ(page(1)[at], conv[at + 100]) << at;
    EXPECT_EQ(bytes(h, Ems::kPageBytes + at, 1)[0], conv[at + 100]) << at;
  }
}

TEST_P(EmsTest, Pages0And1AreOneWindow) {
  uint16_t h = alloc(4);
  int67_map(h, 0, 0);
  int67_map(h, 1, 1);
  // A write across the 16 KB boundary lands in logical pages 0 and 1.
  std::memset(page(0) + Ems::kPageBytes - 2, 0x77, 4);
  int67_map(h, 1, 2);
  EXPECT_EQ(page(2)[0], 0x77);
  EXPECT_EQ(page(2)[1], 0x77);
  EXPECT_EQ(page(2)[2], 0x00);
  EXPECT_EQ(bytes(h, Ems::kPageBytes - 2, 4), (std::vector<uint8_t>{0x77, 0x77, 0x77, 0x77}));
}

TEST_P(EmsTest, MappingBeyondTheHandleIsRefusedAndKeepsThePreviousPage) {
  uint16_t h = alloc(3);
  int67_map(h, 1, 0);
  page(0)[0] = 0x11;
  EXPECT_EQ(int67_map(h, 3, 0), ems_status::kLogicalPageOutOfRange);
  EXPECT_EQ(page(0)[0], 0x11);
  EXPECT_EQ(int67_map(h, 0, 4), ems_status::kPhysicalPageOutOfRange);
  EXPECT_EQ(int67_map(99, 0, 0), ems_status::kInvalidHandle);
  EXPECT_EQ((ems_.mapping(0)), (std::array<uint16_t, 2>{h, 1}));
}

TEST_P(EmsTest, SavedPageMapComesBackExactly) {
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

TEST_P(EmsTest, MappableArrayGivesFourAdjacentPages) {
  uint8_t array[64];
  EmsByteResult r = int67_mappable_array(array);
  ASSERT_EQ(r.value, 4);
  EXPECT_EQ(get_le16(array + 0), 0xC000);
  EXPECT_EQ(get_le16(array + 2), 0);
  EXPECT_EQ(get_le16(array + 4), 0xC400) << "page 1 directly above page 0";
  EXPECT_EQ(m_.far_pointer(FarPtr{0, 0xC400}), page(1));
}

TEST_P(EmsTest, MovesAreOverlapSafeInBothDirections) {
  uint16_t h = alloc(8);
  std::vector<uint8_t> before(40000);
  for (uint32_t i = 0; i < 40000; ++i) before[i] = uint8_t(i * 7);
  quivar_test::set_ems_bytes(ems_, h, 0, before);
  auto up = expanded_move(h, 100, h, 0, 40000);
  EXPECT_EQ(int67_move(up.data()), ems_status::kOverlapMoved);
  EXPECT_TRUE(bytes(h, 100, 40000) == before);
  auto down = expanded_move(h, 0, h, 100, 40000);
  EXPECT_EQ(int67_move(down.data()), ems_status::kOverlapMoved);
  EXPECT_TRUE(bytes(h, 0, 40000) == before);
}

TEST_P(EmsTest, MoveChecksItsRegions) {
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

TEST_P(EmsTest, MovesToAndFromConventionalMemory) {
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
  EXPECT_EQ(bytes(h, 1000, 256)[255], 255);
  put_le16(&d[9], 0x9FFF);  // nothing of the machine's there
  EXPECT_EQ(int67_move(d.data()), ems_status::kBeyondOneMegabyte);
}

TEST_P(EmsTest, ReleasedPagesReadAsZeroAndFragmentedSpaceIsCompacted) {
  uint16_t a = alloc(100);
  uint16_t b = alloc(100);
  quivar_test::set_ems_byte(ems_, a, 5, 0xAA);
  quivar_test::set_ems_byte(ems_, b, 0, 0xBB);
  int67_map(b, 0, 0);
  int67_map(b, 1, 1);
  int67_map(b, 1, 2);  // a page shown twice
  page(1)[9] = 0x99;
  int67_release(a);
  uint16_t c = alloc(120);  // only fits once b has moved down
  EXPECT_EQ(bytes(b, 0, 1)[0], 0xBB) << "b keeps its data when moved";
  EXPECT_EQ(page(0)[0], 0xBB) << "and its mapping";
  EXPECT_EQ(bytes(b, Ems::kPageBytes + 9, 1)[0], 0x99);
  EXPECT_EQ(page(2)[9], 0x99);
  page(2)[10] = 0x10;
  int67_map(b, 0, 2);
  EXPECT_EQ(page(1)[10], 0x10) << "the page shown twice is still one memory";
  EXPECT_EQ(bytes(c, 0, 100 * Ems::kPageBytes), std::vector<uint8_t>(100 * Ems::kPageBytes))
      << "new pages are clean";
}

TEST_P(EmsTest, UntouchedPagesCostNoHostMemory) {
  uint16_t h = alloc(256);
  EXPECT_LT(ems_.allocated_bytes(), 64 * 1024u);
  int67_map(h, 17, 0);
  std::memset(page(0), 1, Ems::kPageBytes);
  EXPECT_GE(ems_.allocated_bytes(), Ems::kPageBytes);
  EXPECT_LT(ems_.allocated_bytes(), 4 * Ems::kPageBytes);
}

// A walk over every page of a large handle, reading only, costs no host memory: a copy of a
// page that was never written is not written back.
TEST_P(EmsTest, WalkingUntouchedPagesCostsNoHostMemory) {
  uint16_t h = alloc(256);
  for (uint16_t p = 0; p < 256; ++p) {
    int67_map(h, p, 0);
    int67_map(h, uint16_t(255 - p), 1);
    ASSERT_EQ(page(0)[p * 7], 0);
  }
  EXPECT_LT(ems_.allocated_bytes(), 64 * 1024u);
  page(1)[5] = 1;  // logical page 0, written through the frame: it reaches the memfd when it goes
  int67_map(h, 7, 1);
  EXPECT_GE(ems_.allocated_bytes(), Ems::kPageBytes);
  uint8_t b = 0;
  ASSERT_TRUE(ems_.read(h, 5, &b, 1));
  EXPECT_EQ(b, 1);
}

// The driver's own reads and writes see the frame: what the program wrote through the frame
// and has not yet mapped away, and what it sees there at once.
TEST_P(EmsTest, DriverAccessIsCoherentWithTheFrame) {
  uint16_t h = alloc(4);
  int67_map(h, 1, 2);
  page(2)[10] = 0x42;
  uint8_t got[3] = {};
  ASSERT_TRUE(ems_.read(h, Ems::kPageBytes + 9, got, 3));
  EXPECT_EQ(got[1], 0x42) << "a write through the frame, read around it";
  const uint8_t put[3] = {7, 8, 9};
  ASSERT_TRUE(ems_.write(h, Ems::kPageBytes - 1, put, 3));
  EXPECT_EQ(page(2)[0], 8) << "a write around the frame, seen in it at once";
  EXPECT_EQ(page(2)[1], 9);
  EXPECT_EQ(page(2)[10], 0x42) << "and the rest of the shown page kept";
  int67_map(h, 0, 2);
  EXPECT_EQ(page(2)[Ems::kPageBytes - 1], 7);
  int67_map(h, 1, 0);
  EXPECT_EQ(page(0)[0], 8);
  EXPECT_EQ(page(0)[10], 0x42);
  EXPECT_FALSE(ems_.read(h, 4 * Ems::kPageBytes - 1, got, 2)) << "beyond the handle";
  EXPECT_FALSE(ems_.write(h, 4 * Ems::kPageBytes - 1, put, 2));
  EXPECT_FALSE(ems_.contains(99, 0, 1));
}

struct RampInput : AudioInput {
  int16_t next = 0x0100;
  StereoFrame take_frame(uint8_t) override {
    StereoFrame f{next, int16_t(next + 1)};
    next = int16_t(next + 0x0102);
    return f;
  }
};
struct NullOutput : AudioOutput {
  std::vector<StereoFrame> frames;
  void play(const StereoFrame* f, size_t n, uint8_t, AudioSource) override {
    frames.insert(frames.end(), f, f + n);
  }
};

// The AV driver records into the page the program shows in the frame, and plays what the
// program wrote there before mapping it away: neither is lost or seen stale.
TEST_P(EmsTest, TheAvDriverRecordsIntoAndPlaysFromAPageShownInTheFrame) {
  RampInput in;
  NullOutput out;
  m_.set_audio_input(&in);
  m_.set_audio_output(&out);
  uint16_t h = alloc(2);
  int67_map(h, 0, 0);
  page(0)[Ems::kPageBytes - 1] = 0x5A;  // beside the recorded bytes, still only in the frame
  std::array<uint8_t, av_block::kSize> rec{};
  rec[av_block::kMode] = av_block::kMode16Bit | av_block::kLayoutStereo | 0x02;  // record
  rec[av_block::kRate] = 0;
  rec[av_block::kOne] = 1;
  put_le16(&rec[av_block::kHandle], h);
  put_le32(&rec[av_block::kStart], 0);
  put_le32(&rec[av_block::kLength], 400);
  ASSERT_FALSE(intD9_queue(rec.data()));
  m_.clock().advance_by(50'000'000);
  m_.sync_devices();
  ASSERT_EQ(rec[av_block::kStatus], av_block::kDone);
  // Frame k holds left 0x0100 + k * 0x0102 then right one more, high byte first.
  for (int k = 0; k < 100; ++k) {
    int16_t left = int16_t(0x0100 + k * 0x0102);
    ASSERT_EQ(page(0)[4 * k], uint8_t(uint16_t(left) >> 8)) << "frame " << k;
    ASSERT_EQ(page(0)[4 * k + 1], uint8_t(left)) << "frame " << k;
    ASSERT_EQ(page(0)[4 * k + 3], uint8_t(left + 1)) << "frame " << k;
  }
  EXPECT_EQ(page(0)[400], 0);
  EXPECT_EQ(page(0)[Ems::kPageBytes - 1], 0x5A);
  EXPECT_FALSE(ems_.shows_shared_view(0)) << "the transfer kept the frame's fast copy";
  int67_map(h, 1, 0);
  int67_map(h, 0, 1);
  EXPECT_EQ(page(1)[4], 0x02) << "recorded bytes kept once mapped away";
  EXPECT_EQ(page(1)[Ems::kPageBytes - 1], 0x5A);

  // Now the program changes a sample in the frame and plays it at once.
  page(1)[0] = 0x7F;
  page(1)[1] = 0x01;
  std::array<uint8_t, av_block::kSize> play = rec;
  play[av_block::kMode] = av_block::kMode16Bit | av_block::kLayoutStereo | av_block::kPlay;
  play[av_block::kStatus] = 0;
  put_le32(&play[av_block::kLength], 8);
  ASSERT_FALSE(intD9_queue(play.data()));
  m_.clock().advance_by(50'000'000);
  m_.sync_devices();
  ASSERT_EQ(out.frames.size(), 2u);
  EXPECT_EQ(out.frames[0].left, 0x7F01);
  EXPECT_EQ(out.frames[1].left, int16_t(0x0100 + 0x0102));
}

INSTANTIATE_TEST_SUITE_P(Stores, EmsTest, quivar_test::kEveryEmsStore, quivar_test::ems_store_name);

TEST(EmsDriver, NoDriverMeansNoDeviceAndCallsFail) {
  quivar_test::ScratchDrive drive;
  Settings s = quivar_test::scratch_settings(drive, std::nullopt);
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
