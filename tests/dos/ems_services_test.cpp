/*
 * Checks the expanded memory services against the emulated driver: detection, allocation, page
 * mapping and block moves. Memory is filled and read back through the emulator itself, so a wrong
 * address in a service cannot cancel out in the check. For moves, the tests also switch on the
 * driver's recording and decode the descriptors it received, which shows how a move was cut up and
 * in which order the pieces ran.
 */
#include "dos/ems_services.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dos/file_services.hpp"
#include "machine/bytes.hpp"
#include "machine/dos.hpp"
#include "machine/ems.hpp"
#include "machine/io.hpp"
#include "support/ems_bytes.hpp"
#include "support/program_test.hpp"

namespace {

using quivar_test::ProgramTest;

class EmsServicesTest : public ProgramTest {
 protected:
  // 320 pages of 16 KB each; the larger tests need room for 3 MB and more.
  void configure(pc98::Settings& s) override { s.ems_pages = 320; }  // 5 MB
  std::vector<uint8_t> memory(uint16_t handle, uint32_t address, uint32_t length) {
    return quivar_test::ems_bytes(*m().ems(), handle, address, length);
  }
  void set_memory(uint16_t handle, uint32_t address, const std::vector<uint8_t>& bytes) {
    quivar_test::set_ems_bytes(*m().ems(), handle, address, bytes);
  }
};

TEST_F(EmsServicesTest, DetectFindsTheDriverAndItsFirstTwoWindows) {
  uint8_t* p0 = nullptr;
  uint8_t* p1 = nullptr;
  ASSERT_EQ(ems_detect(&p0, &p1), 0);
  EXPECT_EQ(p0, m().ems()->frame());
  // The second window follows the first directly, one 16 KB page higher.
  EXPECT_EQ(p1, p0 + kEmsPageBytes);
}

TEST_F(EmsServicesTest, DriverNamedOtherThanEmmCountsAsAbsent) {
  m().ems()->set_device_name("XMSXXXX0");
  uint8_t* p0 = nullptr;
  uint8_t* p1 = nullptr;
  EXPECT_EQ(ems_detect(&p0, &p1), kEmsFailed);
  // A failed detection leaves the caller's pointers as they were.
  EXPECT_EQ(p0, nullptr);
}

class NoEmsDriverTest : public ProgramTest {
 protected:
  // No page count at all means no driver, unlike a driver with no free pages.
  void configure(pc98::Settings& s) override { s.ems_pages = std::nullopt; }
};

TEST_F(NoEmsDriverTest, NoDriverAndANameWithoutADriverBothCountAsAbsent) {
  uint8_t* p0 = nullptr;
  uint8_t* p1 = nullptr;
  EXPECT_EQ(ems_detect(&p0, &p1), kEmsFailed);
  // Something that only carries the name at the vector: it answers no EMS call, so there
  // are no windows to hand out.
  uint16_t segment = 0;
  // Two paragraphs are 32 bytes, enough for the eight-byte name at offset 0Ah, which ends at 11h.
  ASSERT_EQ(dos_allocate(2, &segment), 0);
  std::memcpy(pc98::far_pointer(segment, 0x0A, 8), "EMMXXXX0", 8);
  // The driver's name is looked for at offset 0Ah in the segment of interrupt 67h's vector, so
  // pointing the vector here makes the block pass the name test.
  pc98::int21_set_vector(0x67, pc98::FarPtr{0, segment});
  EXPECT_EQ(ems_detect(&p0, &p1), kEmsFailed);
  EXPECT_EQ(p0, nullptr);
  EXPECT_EQ(p1, nullptr);
}

TEST_F(EmsServicesTest, AllocateAllFreePagesThenNothingIsLeft) {
  uint16_t free = ems_free_page_count();
  EXPECT_EQ(free, 320);
  uint16_t h = ems_allocate(free);
  EXPECT_NE(h, kEmsFailed);
  EXPECT_EQ(ems_free_page_count(), 0);
  EXPECT_EQ(ems_allocate(1), kEmsFailed);
  ems_release(h);
  EXPECT_EQ(ems_free_page_count(), 320);
}

TEST_F(EmsServicesTest, MapPageShowsTheAddressedPage) {
  uint16_t h = ems_allocate(4);
  set_memory(h, 0x4000, {0xA1});  // address 4000h: page 1, offset 0
  set_memory(h, 0x3FFF, {0xB2});  // address 3FFFh: page 0, offset 3FFFh
  uint8_t *p0 = nullptr, *p1 = nullptr;
  // Detection comes first because it supplies the window addresses the mapped pages are read
  // through.
  EXPECT_EQ(ems_detect(&p0, &p1), 0);
  ems_map_page(h, 1, 0);
  EXPECT_EQ(p0[0], 0xA1);
  // The middle argument is the page of the handle and the last one the window, so page 0 shows up
  // in window 1.
  ems_map_page(h, 0, 1);
  EXPECT_EQ(p1[0x3FFF], 0xB2);
}

struct Piece {
  uint32_t length;
  uint16_t source_page, source_offset, destination_page, destination_offset;
};

// Decodes each recorded move descriptor: the length at byte 0, the source's offset at 7 and page
// at 9, the destination's offset at 14 and page at 16. The offset comes before the page in memory,
// the reverse of the order in Piece. The recording accumulates, so later calls find their pieces
// after the earlier ones.
std::vector<Piece> pieces(const pc98::Ems& ems) {
  std::vector<Piece> out;
  for (const auto& d : ems.recorded_moves()) {
    out.push_back({pc98::get_le32(&d[0]), pc98::get_le16(&d[9]), pc98::get_le16(&d[7]),
                   pc98::get_le16(&d[16]), pc98::get_le16(&d[14])});
  }
  return out;
}

TEST_F(EmsServicesTest, MovesGoInOneMegabytePieces) {
  uint16_t h = ems_allocate(320);
  m().ems()->record_moves(true);
  // Exactly 1 MB still goes in one call; one byte more, below, makes a second piece of length 1.
  ems_move(h, 3 * 1048576, h, 0x4010, 1048576);
  ASSERT_EQ(pieces(*m().ems()).size(), 1u);
  ems_move(h, 3 * 1048576, h, 0x4010, 1048577);
  auto p = pieces(*m().ems());
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p[1].length, 1048576u);
  EXPECT_EQ(p[2].length, 1u);
  // 1 MB is 64 pages of 16 KB, so the next piece differs in its page alone. The two ranges do not
  // overlap, and the pieces run upwards.
  EXPECT_EQ(p[2].source_page, p[1].source_page + 64);
  EXPECT_EQ(p[2].source_offset, 0x10) << "the offset in the page stays";
  EXPECT_EQ(p[2].destination_page, p[1].destination_page + 64);
  ems_move(h, 0, h, 0, 0);
  EXPECT_EQ(pieces(*m().ems()).size(), 4u) << "a length of 0 still makes one call";
}

TEST_F(EmsServicesTest, DescriptorsNameThePageAndTheOffsetOfEachAddress) {
  uint16_t h = ems_allocate(8);
  uint16_t segment = 0;
  ASSERT_EQ(dos_allocate(16, &segment), 0);
  uint8_t* conventional = pc98::far_pointer(segment, 0, 256);
  m().ems()->record_moves(true);
  const struct {
    uint32_t address;
    uint16_t page, offset;
  } cases[] = {{0x4000, 1, 0}, {0x3FFF, 0, 0x3FFF}, {0x1C123, 7, 0x0123}};
  for (const auto& c : cases) {
    ems_to_conventional(conventional + 0x25, h, c.address, 1);
    conventional_to_ems(h, c.address, conventional, 1);
  }
  const auto& d = m().ems()->recorded_moves();
  ASSERT_EQ(d.size(), 6u);
  for (size_t i = 0; i < 3; ++i) {
    // Each turn of the loop above recorded two moves, so even entries come from
    // ems_to_conventional and odd ones from conventional_to_ems.
    const auto& out = d[2 * i];
    const auto& in = d[2 * i + 1];
    EXPECT_EQ(pc98::get_le32(&out[0]), 1u);
    EXPECT_EQ(out[4], 1) << "source: expanded";
    EXPECT_EQ(pc98::get_le16(&out[5]), h);
    EXPECT_EQ(pc98::get_le16(&out[7]), cases[i].offset) << std::hex << cases[i].address;
    EXPECT_EQ(pc98::get_le16(&out[9]), cases[i].page) << std::hex << cases[i].address;
    EXPECT_EQ(out[11], 0) << "destination: conventional";
    EXPECT_EQ(pc98::get_le16(&out[12]), 0);
    // Many segment and offset pairs name the same byte, so the linear addresses are compared and
    // not the two fields.
    EXPECT_EQ((uint32_t(pc98::get_le16(&out[16])) << 4) + pc98::get_le16(&out[14]),
              (uint32_t(segment) << 4) + 0x25);
    EXPECT_EQ(in[4], 0) << "source: conventional";
    EXPECT_EQ(in[11], 1) << "destination: expanded";
    EXPECT_EQ(pc98::get_le16(&in[12]), h);
    EXPECT_EQ(pc98::get_le16(&in[14]), cases[i].offset);
    EXPECT_EQ(pc98::get_le16(&in[16]), cases[i].page);
  }
}

TEST_F(EmsServicesTest, ShiftingThreeMegabytesUpBy100IsAnIntactCopy) {
  uint16_t h = ems_allocate(320);
  const uint32_t n = 3 * 1048576;
  std::vector<uint8_t> before(n);
  // The top byte of a multiplicative hash, not a plain counter, so that a piece copied to the
  // wrong place is unlikely to match.
  for (uint32_t i = 0; i < n; ++i) before[i] = uint8_t((i * 2654435761u) >> 24);
  set_memory(h, 0, before);
  m().ems()->record_moves(true);
  // Source and destination overlap. Moving the lowest piece first would overwrite the first 100
  // bytes of the next one before they were read, so the top piece must go first.
  ems_move(h, 100, h, 0, n);
  EXPECT_TRUE(memory(h, 100, n) == before);
  auto p = pieces(*m().ems());
  ASSERT_EQ(p.size(), 3u);
  EXPECT_GT(p[0].source_page, p[2].source_page) << "from the top piece down";
  // And back down: pieces from low to high.
  ems_move(h, 0, h, 100, n);
  EXPECT_TRUE(memory(h, 0, n) == before);
  p = pieces(*m().ems());
  // Entries 3 to 5 belong to the move back down, where the danger is reversed and the lowest piece
  // goes first.
  EXPECT_LT(p[3].source_page, p[5].source_page);
}

TEST_F(EmsServicesTest, MovesBetweenEmsAndConventionalMemory) {
  uint16_t segment = 0;
  // 4096 paragraphs are 64 KB, enough for the 60000 bytes read below.
  ASSERT_EQ(dos_allocate(4096, &segment), 0);
  uint8_t* small = pc98::far_pointer(segment, 0, 65536);
  uint16_t h = ems_allocate(8);
  std::vector<uint8_t> bytes(60000);
  for (int i = 0; i < 60000; ++i) bytes[i] = uint8_t(i % 251);
  set_memory(h, 20000, bytes);
  // Bytes 20000 to 79999 lie in pages 1 to 4, so this one move crosses several page boundaries.
  ems_to_conventional(small, h, 20000, 60000);
  EXPECT_EQ(small[59999], uint8_t(59999 % 251));
  small[0] = 0xEE;
  conventional_to_ems(h, 100000, small, 1);
  EXPECT_EQ(memory(h, 100000, 1)[0], 0xEE);
}

}  // namespace
