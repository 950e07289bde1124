// DOS gathers the program's writes: whatever the gathering, every call that could see a
// file sees every byte written before it, and a host failure of gathered bytes fails a call.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>

#include "machine/dos.hpp"
#include "support/program_test.hpp"

namespace {

using namespace pc98;

class DosGatherTest : public quivar_test::ProgramTest {
 protected:
  uint16_t create_ok(const char* name) {
    CarryResult c = int21_create(name, 0);
    EXPECT_FALSE(c.carry);
    return c.ax;
  }
  // The program's pattern: a 44-byte header, then 16 KB pieces, so that the file's pages
  // are straddled by every piece.
  std::string write_pieces(uint16_t h, size_t pieces) {
    std::string all(44, 'h');
    EXPECT_EQ(int21_write(h, reinterpret_cast<const uint8_t*>(all.data()), 44).ax, 44);
    for (size_t i = 0; i < pieces; ++i) {
      std::string piece(16384, char('a' + i % 26));
      piece[0] = char(i);
      EXPECT_EQ(int21_write(h, reinterpret_cast<const uint8_t*>(piece.data()), 16384).ax, 16384);
      all += piece;
    }
    return all;
  }
  uint32_t position(uint16_t h, uint8_t method = 1) {
    SeekResult s = int21_seek(h, method, 0);
    EXPECT_FALSE(s.carry);
    return uint32_t(s.ax) | uint32_t(s.dx) << 16;
  }
};

TEST_F(DosGatherTest, EveryCallThatCouldSeeTheFileSeesWhatWasWritten) {
  uint16_t h = create_ok("DATA.BIN");
  std::string written = write_pieces(h, 40);  // more than one block, not a whole number of them
  EXPECT_EQ(position(h), written.size());
  EXPECT_EQ(position(h, 2), written.size()) << "the end, as a size query sees it";
  // A second handle reads what the first one wrote, before the first is closed.
  CarryResult other = int21_open("DATA.BIN", 0);
  ASSERT_FALSE(other.carry);
  std::string seen(written.size(), '\0');
  EXPECT_EQ(int21_read(other.ax, reinterpret_cast<uint8_t*>(seen.data()), 60000).ax, 60000);
  EXPECT_EQ(seen.substr(0, 60000), written.substr(0, 60000));
  // What the first handle writes while the second is open is there for the second's read
  // and for its size query; a third file read meanwhile changes nothing.
  written += write_pieces(h, 1);
  CarryResult third = int21_create("OTHER.BIN", 0);
  ASSERT_FALSE(third.carry);
  EXPECT_EQ(int21_read(third.ax, reinterpret_cast<uint8_t*>(seen.data()), 10).ax, 0);
  EXPECT_FALSE(int21_close(third.ax).carry);
  EXPECT_EQ(position(other.ax, 2), written.size());
  ASSERT_FALSE(int21_seek(other.ax, 0, uint32_t(written.size() - 16428)).carry);
  EXPECT_EQ(int21_read(other.ax, reinterpret_cast<uint8_t*>(seen.data()), 16428).ax, 16428);
  EXPECT_EQ(seen.substr(0, 16428), written.substr(written.size() - 16428));
  EXPECT_FALSE(int21_close(other.ax).carry);
  // A write after a seek back lands where the seek put it.
  ASSERT_FALSE(int21_seek(h, 0, 100).carry);
  EXPECT_EQ(int21_write(h, reinterpret_cast<const uint8_t*>("XYZ"), 3).ax, 3);
  written.replace(100, 3, "XYZ");
  ASSERT_FALSE(int21_seek(h, 2, 0).carry);
  written += write_pieces(h, 1);
  // A no-byte write cuts the file at the position, gathered bytes included.
  ASSERT_FALSE(int21_seek(h, 0, 70000).carry);
  EXPECT_EQ(int21_write(h, nullptr, 0).ax, 0);
  written.resize(70000);
  EXPECT_FALSE(int21_close(h).carry);
  EXPECT_EQ(read_host_file("DATA.BIN"), written);
}

TEST_F(DosGatherTest, AHostFailureOfGatheredBytesFailsTheNextCallOrTheClose) {
  // Small writes stay gathered; the disk breaks before they reach it.
  uint16_t h = create_ok("LOST.BIN");
  write_pieces(h, 2);
  m().dos().set_host_io_failing(0, true);
  EXPECT_TRUE(int21_close(h).carry);
  m().dos().set_host_io_failing(0, false);

  // The next call on the handle fails, whichever it is, and so does its close.
  h = create_ok("LOST2.BIN");
  write_pieces(h, 2);
  m().dos().set_host_io_failing(0, true);
  EXPECT_TRUE(int21_seek(h, 1, 0).carry);
  m().dos().set_host_io_failing(0, false);
  EXPECT_TRUE(int21_write(h, reinterpret_cast<const uint8_t*>("x"), 1).carry);
  EXPECT_TRUE(int21_close(h).carry);
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

// A real host refusal (here the file-size limit, which the kernel reports as a full disk):
// the bytes the host did not take fail the close, as a short write would have before.
TEST_F(DosGatherTest, BytesTheHostRefusesWhenTheyAreWrittenFailTheClose) {
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  uint16_t h = create_ok("LIMIT.BIN");
  struct rlimit limit = before;
  limit.rlim_cur = 50000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  write_pieces(h, 5);
  bool failed = int21_close(h).carry;
  // A block written during a later write call fails that call.
  h = create_ok("LIMIT2.BIN");
  std::string piece(16384, 'p');
  int failed_call = -1;
  for (int i = 0; i < 100 && failed_call < 0; ++i) {
    if (int21_write(h, reinterpret_cast<const uint8_t*>(piece.data()), 16384).carry) failed_call = i;
  }
  bool closed_failed = int21_close(h).carry;
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(failed);
  EXPECT_GE(failed_call, 1) << "a write call fails once a block reaches the host";
  EXPECT_TRUE(closed_failed);
}

}  // namespace
