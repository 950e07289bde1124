// DOS gathers the program's writes: whatever the gathering, every call that could see a
// file sees every byte written before it, and a host failure of gathered bytes fails a call.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <random>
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

// Megabytes written in the program's pieces, so that many blocks reach the host (with the
// blocks allocated ahead of them), mixed at random with the calls that must see them: a
// read or a seek of either handle of the same file, a write of the other file's handle (its
// own blocks), a no-byte write. Every read sees what a plain file would hold, and so does
// the host at the end.
TEST_F(DosGatherTest, LargeWritesMixedWithReadsAndSeeksOfTwoFilesSeeWhatAPlainFileWould) {
  struct Handle {
    uint16_t dos;
    int file;
    size_t at = 0;
  };
  std::string model[2];
  uint16_t a = create_ok("ONE.BIN"), b = create_ok("TWO.BIN");
  CarryResult a2 = int21_open("ONE.BIN", 2);
  ASSERT_FALSE(a2.carry);
  Handle handles[] = {{a, 0}, {b, 1}, {a2.ax, 0}};
  std::mt19937 random_engine(20261221);
  auto random = [&random_engine] { return uint32_t(random_engine()); };
  std::string piece, seen;
  for (int step = 0; step < 1500; ++step) {
    SCOPED_TRACE(step);
    Handle& h = handles[random() % 3];
    std::string& file = model[h.file];
    uint32_t what = random() % 100;
    if (what < 80) {  // mostly writes, as the program makes them, in pieces of up to 32 KB
      // (For a hundred steps in turn, whole 32 KB pieces as the program writes a track:
      // blocks then end on a page with nothing left over.)
      piece.assign(step / 100 % 2 ? 32768 : 1 + random() % 32768, char('a' + step % 26));
      piece[0] = char(step);
      ASSERT_EQ(int21_write(h.dos, reinterpret_cast<const uint8_t*>(piece.data()), uint16_t(piece.size())).ax,
                piece.size());
      if (file.size() < h.at + piece.size()) file.resize(h.at + piece.size());
      file.replace(h.at, piece.size(), piece);
      h.at += piece.size();
    } else if (what < 90) {
      uint16_t want = uint16_t(step / 100 % 2 ? 32768 : 1 + random() % 40000);
      seen.assign(want, '\0');
      CarryResult r = int21_read(h.dos, reinterpret_cast<uint8_t*>(seen.data()), want);
      ASSERT_FALSE(r.carry);
      size_t expected = h.at >= file.size() ? 0 : std::min<size_t>(want, file.size() - h.at);
      ASSERT_EQ(r.ax, expected);
      ASSERT_EQ(seen.substr(0, expected), file.substr(h.at, expected));
      h.at += expected;
    } else if (what < 98) {  // a seek: to the end, or back into the file
      bool to_end = random() % 2;
      uint32_t to = to_end ? uint32_t(file.size()) : uint32_t(random() % (file.size() + 1)) & ~4095u;
      ASSERT_EQ(to_end ? position(h.dos, 2) : (int21_seek(h.dos, 0, to), position(h.dos)), to);
      h.at = to;
    } else {  // the file ends where the handle is
      ASSERT_EQ(int21_write(h.dos, nullptr, 0).ax, 0);
      file.resize(h.at);
    }
  }
  for (Handle& h : handles) EXPECT_FALSE(int21_close(h.dos).carry);
  EXPECT_GT(model[0].size() + model[1].size(), 4u << 20) << "blocks were handed over";
  EXPECT_EQ(read_host_file("ONE.BIN"), model[0]);
  EXPECT_EQ(read_host_file("TWO.BIN"), model[1]);
}

// A track's way: whole 32 KB pieces from the file's start, so that each block reaches the
// host with nothing left over. The file's other handle reads each block's last piece at
// once, and finds the file as long as the writes made it.
TEST_F(DosGatherTest, ABlockHandedToTheHostIsThereForTheFilesOtherHandleAtOnce) {
  uint16_t writer = create_ok("TRACK.BIN");
  CarryResult reader = int21_open("TRACK.BIN", 0);
  ASSERT_FALSE(reader.carry);
  std::string piece(32768, 'p'), seen(32768, '\0');
  uint32_t written = 0;
  for (int block = 0; block < 24; ++block) {
    SCOPED_TRACE(block);
    for (int i = 0; i < 32; ++i) {
      piece[0] = char(block);
      piece[1] = char(i);
      ASSERT_EQ(int21_write(writer, reinterpret_cast<const uint8_t*>(piece.data()), 32768).ax, 32768);
      written += 32768;
    }
    ASSERT_FALSE(int21_seek(reader.ax, 0, written - 32768).carry);
    ASSERT_EQ(int21_read(reader.ax, reinterpret_cast<uint8_t*>(seen.data()), 32768).ax, 32768);
    EXPECT_EQ(seen, piece);
    EXPECT_EQ(position(reader.ax, 2), written);
  }
  EXPECT_FALSE(int21_close(reader.ax).carry);
  EXPECT_FALSE(int21_close(writer).carry);
}

// The host allocates a growing file's blocks ahead of its writes; what it allocated past
// the file's end goes back by a free-space query, and by the close at the latest.
TEST_F(DosGatherTest, AWrittenFileHoldsNoBlocksPastItsEndForAFreeSpaceQueryOrOnceClosed) {
  auto allocated_past_end = [this](const char* name) {
    struct stat st {};
    EXPECT_EQ(::stat((drive_a() / name).c_str(), &st), 0);
    int64_t rounded = (st.st_size + 4095) / 4096 * 4096;
    return int64_t(st.st_blocks) * 512 - rounded;
  };
  uint16_t h = create_ok("GROWN.BIN");
  write_pieces(h, 200);  // about 3 MB: blocks handed to the host
  static_cast<void>(m().dos().free_bytes(0));
  EXPECT_LE(allocated_past_end("GROWN.BIN"), 65536) << "while it is open";
  write_pieces(h, 200);
  EXPECT_FALSE(int21_close(h).carry);
  EXPECT_LE(allocated_past_end("GROWN.BIN"), 65536) << "once closed";
  EXPECT_EQ(read_host_file("GROWN.BIN")->size(), 2 * (44 + 200 * 16384));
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
