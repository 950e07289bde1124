// DOS's copy between two open files: the bytes, the positions and the time of the reads and
// writes it stands for, and nothing copied wherever those could behave otherwise.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <functional>
#include <string>

#include "machine/dos.hpp"
#include "support/file_bytes.hpp"
#include "support/host_files.hpp"
#include "support/program_test.hpp"
#include "support/scratch_folder.hpp"

namespace {

using namespace pc98;

constexpr uint16_t kPiece = 16384;

std::string pattern(size_t n, uint32_t seed) { return quivar_test::pattern_bytes_of(n, seed); }

class DosCopyTest : public quivar_test::ProgramTest {
 protected:
  void configure(Settings& s) override { s.drives[1] = drive_b_.path().string(); }

  uint16_t open_ok(const char* name, uint8_t mode = 0) {
    CarryResult r = int21_open(name, mode);
    EXPECT_FALSE(r.carry) << name;
    return r.ax;
  }
  uint16_t create_ok(const char* name) {
    CarryResult r = int21_create(name, 0);
    EXPECT_FALSE(r.carry) << name;
    return r.ax;
  }
  void write_ok(uint16_t h, const std::string& bytes) {
    EXPECT_EQ(int21_write(h, reinterpret_cast<const uint8_t*>(bytes.data()), uint16_t(bytes.size())).ax,
              bytes.size());
  }
  std::string read_some(uint16_t h, uint16_t n) {
    std::string s(n, '\0');
    CarryResult r = int21_read(h, reinterpret_cast<uint8_t*>(s.data()), n);
    EXPECT_FALSE(r.carry);
    s.resize(r.ax);
    return s;
  }
  uint32_t position(uint16_t h) {
    SeekResult s = int21_seek(h, 1, 0);
    EXPECT_FALSE(s.carry);
    return uint32_t(s.ax) | uint32_t(s.dx) << 16;
  }
  void close_ok(uint16_t h) { EXPECT_FALSE(int21_close(h).carry); }
  uint64_t copied() { return m().dos().host_copied_bytes(); }

  quivar_test::ScratchFolder drive_b_{"quivar-test-b"};
};

// Both ways of copying (positions at the same offset in their pages, and not), from a start
// inside the source, into a file that holds bytes already; more than one block of DOS's.
TEST_F(DosCopyTest, CopiesTheCountFromPositionToPositionWholeOrInPart) {
  const std::string source = pattern(2'500'000, 1);
  write_host_file("SOURCE.BIN", source);
  struct Case {
    uint32_t from, to, count;
  } cases[] = {
      {0, 0, 2'500'000},       // the whole file, page against page
      {36, 0, 2'499'964},      // the rest of the file after a header, into a track file
      {0, 56, 2'100'000},      // a track into a document after its directory
      {4096 + 7, 7, 70'000},   // the same offset in their pages, from inside the file
      {100, 3, 1},             // one byte
      {1'000'000, 44, 16384},  // one piece
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << ", " << c.count);
    uint16_t s = open_ok("SOURCE.BIN");
    uint16_t d = create_ok("B:COPY.BIN");
    const std::string before = pattern(c.to, 2);
    write_ok(d, before);  // gathered, not yet the host's
    ASSERT_FALSE(int21_seek(s, 0, c.from).carry);
    uint64_t copied_before = copied();
    CopyResult r = int21_copy(d, s, c.count, kPiece);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.bytes, c.count);
    EXPECT_EQ(copied() - copied_before, c.count);
    EXPECT_EQ(position(s), c.from + c.count);
    EXPECT_EQ(position(d), c.to + c.count);
    // The program's next write goes on from there.
    write_ok(d, "END");
    close_ok(d);
    close_ok(s);
    std::string expected = before + source.substr(c.from, c.count) + "END";
    std::optional<std::string> bytes = quivar_test::read_all_if_any(drive_b_.path() / "COPY.BIN");
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), expected.size());
    EXPECT_TRUE(*bytes == expected) << "the bytes differ";
  }
}

TEST_F(DosCopyTest, ASourceShorterThanAskedGivesItsWholePiecesAndLeavesTheRest) {
  write_host_file("SHORT.BIN", pattern(40'000, 3));
  struct Case {
    uint32_t from, count, bytes;
  } cases[] = {
      {0, 100'000, 32768},       // two whole pieces; the third is read short
      {10'000, 30'000, 30'000},  // exactly what is there
      {30'000, 16384, 0},        // not one whole piece
      {50'000, 16384, 0},        // past the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ", " << c.count);
    uint16_t s = open_ok("SHORT.BIN");
    uint16_t d = create_ok("OUT.BIN");
    ASSERT_FALSE(int21_seek(s, 0, c.from).carry);
    CopyResult r = int21_copy(d, s, c.count, kPiece);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(r.bytes, c.bytes);
    EXPECT_EQ(position(s), c.from + c.bytes);
    EXPECT_EQ(position(d), c.bytes);
    close_ok(d);
    close_ok(s);
    EXPECT_EQ(read_host_file("OUT.BIN"), c.bytes ? pattern(40'000, 3).substr(c.from, c.bytes) : "");
  }
}

// What other handles gathered reaches the copy: a write then a copy then a read gives the
// bytes in their order.
TEST_F(DosCopyTest, GatheredBytesOfEitherFileAreTheHostsBeforeTheCopy) {
  write_host_file("SRC.BIN", pattern(50'000, 4));
  uint16_t writer = open_ok("SRC.BIN", 2);
  ASSERT_FALSE(int21_seek(writer, 0, 20'000).carry);
  write_ok(writer, "fresh bytes, still gathered");
  uint16_t s = open_ok("SRC.BIN");
  uint16_t d = create_ok("DST.BIN");
  write_ok(d, "header");
  uint16_t reader = open_ok("DST.BIN");
  ASSERT_EQ(int21_copy(d, s, 50'000, kPiece).bytes, 50'000u);
  write_ok(d, "tail");
  std::string expected = "header" + pattern(50'000, 4) + "tail";
  expected.replace(6 + 20'000, 27, "fresh bytes, still gathered");
  EXPECT_EQ(read_some(reader, 60'000), expected);
  for (uint16_t h : {writer, s, d, reader}) close_ok(h);
  EXPECT_EQ(read_host_file("DST.BIN"), expected);
}

// Every test hook of either drive makes the program's own reads and writes do the copy.
TEST_F(DosCopyTest, EveryHookOfEitherDriveCopiesNothing) {
  write_host_file("SRC.BIN", pattern(70'000, 5));
  struct Hook {
    const char* name;
    std::function<void(Dos&, int)> set;
  } hooks[] = {
      {"write limit", [](Dos& dos, int drive) { dos.limit_drive_writes(drive, uint64_t(1) << 40); }},
      {"read limit", [](Dos& dos, int drive) { dos.limit_drive_reads(drive, uint64_t(1) << 40); }},
      {"bad sector", [](Dos& dos, int drive) { dos.limit_drive_reads(drive, 20'000, true); }},
      {"end of reads", [](Dos& dos, int drive) { dos.end_drive_reads(drive, uint64_t(1) << 40); }},
      {"free bytes", [](Dos& dos, int drive) { dos.set_drive_free_bytes(drive, uint64_t(1) << 40); }},
      {"write protection", [](Dos& dos, int drive) { dos.set_write_protected(drive, true); }},
      {"failing host", [](Dos& dos, int drive) { dos.set_host_io_failing(drive, true); }},
  };
  for (const Hook& hook : hooks) {
    for (int drive : {0, 1}) {
      SCOPED_TRACE(testing::Message() << hook.name << " on drive " << drive);
      uint16_t s = open_ok("SRC.BIN");
      uint16_t d = create_ok("B:DST.BIN");
      ASSERT_FALSE(int21_seek(s, 0, 100).carry);
      hook.set(m().dos(), drive);
      uint64_t copied_before = copied(), time_before = m().clock().now_ns();
      CopyResult r = int21_copy(d, s, 60'000, kPiece);
      EXPECT_FALSE(r.carry);
      EXPECT_EQ(r.bytes, 0u);
      EXPECT_EQ(copied(), copied_before);
      EXPECT_EQ(m().clock().now_ns(), time_before) << "a copy of nothing takes no time";
      // Everything as it was (the hooks gone first: a failing drive fails the seek).
      m().dos().limit_drive_writes(drive, std::nullopt);
      m().dos().limit_drive_reads(drive, std::nullopt);
      m().dos().end_drive_reads(drive, std::nullopt);
      m().dos().set_drive_free_bytes(drive, std::nullopt);
      m().dos().set_write_protected(drive, false);
      m().dos().set_host_io_failing(drive, false);
      EXPECT_EQ(position(s), 100u);
      EXPECT_EQ(position(d), 0u);
      close_ok(s);
      close_ok(d);
    }
  }
}

TEST_F(DosCopyTest, HandlesThatTheReadOrTheWriteWouldRefuseCopyNothing) {
  write_host_file("SRC.BIN", pattern(30'000, 6));
  write_host_file("OLD.BIN", pattern(30'000, 7));
  uint16_t s = open_ok("SRC.BIN");
  uint16_t read_only = open_ok("OLD.BIN", 0);
  uint16_t write_only = open_ok("OLD.BIN", 1);
  uint16_t d = create_ok("DST.BIN");
  EXPECT_EQ(int21_copy(read_only, s, 30'000, kPiece).bytes, 0u) << "a destination opened to read";
  EXPECT_EQ(int21_copy(d, write_only, 30'000, kPiece).bytes, 0u) << "a source opened to write";
  EXPECT_EQ(int21_copy(1, s, 30'000, kPiece).bytes, 0u) << "the screen";
  EXPECT_EQ(int21_copy(d, 0, 30'000, kPiece).bytes, 0u) << "the keyboard";
  EXPECT_TRUE(terminal().empty());
  EXPECT_EQ(int21_copy(write_only, read_only, 30'000, kPiece).bytes, 0u) << "a file into itself";
  EXPECT_EQ(int21_copy(d, s, 0, kPiece).bytes, 0u);
  // The refused write is the program's to meet, with its code.
  EXPECT_EQ(position(s), 0u);
  EXPECT_EQ(int21_write(read_only, reinterpret_cast<const uint8_t*>("x"), 1).ax, dos_error::kAccessDenied);
  for (uint16_t h : {s, read_only, write_only, d}) close_ok(h);
  EXPECT_EQ(read_host_file("OLD.BIN"), pattern(30'000, 7));
  EXPECT_EQ(read_host_file("DST.BIN"), "");
}

TEST_F(DosCopyTest, AnInvalidHandleIsTheOnlyFailure) {
  write_host_file("SRC.BIN", "abc");
  uint16_t s = open_ok("SRC.BIN");
  uint16_t d = create_ok("DST.BIN");
  uint16_t closed = create_ok("GONE.BIN");
  close_ok(closed);
  for (auto [to, from] :
       {std::pair<uint16_t, uint16_t>{d, closed}, {closed, s}, {d, 19}, {200, s}, {d, 0xFFFF}}) {
    CopyResult r = int21_copy(to, from, 3, kPiece);
    EXPECT_TRUE(r.carry) << to << " <- " << from;
    EXPECT_EQ(r.error, dos_error::kInvalidHandle);
    EXPECT_EQ(r.bytes, 0u);
  }
  close_ok(s);
  close_ok(d);
}

// The reads and writes it stands for take their time: one call each, per piece.
TEST_F(DosCopyTest, TakesTheTimeOfTheReadsAndWritesItStandsFor) {
  write_host_file("SRC.BIN", pattern(100'000, 8));
  struct Case {
    uint32_t count;
    uint16_t piece;
    uint64_t calls;
  } cases[] = {{100'000, 16384, 14}, {16384, 16384, 2}, {1, 16384, 2}, {100'000, 32768, 8}};
  for (const Case& c : cases) {
    uint16_t s = open_ok("SRC.BIN");
    uint16_t d = create_ok("DST.BIN");
    uint64_t t = m().clock().now_ns();
    EXPECT_EQ(int21_copy(d, s, c.count, c.piece).bytes, c.count);
    EXPECT_EQ(m().clock().now_ns() - t, c.calls * Clock::kCallCostNs) << c.count << " in " << c.piece;
    close_ok(s);
    close_ok(d);
  }
}

// A host that takes no more (here the file-size limit, which the kernel reports as a full
// disk): the copy stops short without a failure, and the program's own write meets it.
TEST_F(DosCopyTest, AHostThatStopsTakingBytesEndsTheCopyShortAndTheWriteFails) {
  write_host_file("SRC.BIN", pattern(3'000'000, 9));
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  // In the first block; and in a later one, with the block after it read already.
  struct Size {
    uint32_t limit, count;
  } sizes[] = {{50'000, 100'000}, {1'500'000, 2'500'000}};
  for (const Size& size : sizes) {
    for (uint32_t offset : {0u, 36u}) {  // the kernel's copy, and DOS's blocks
      SCOPED_TRACE(testing::Message() << size.count << " from " << offset);
      uint16_t s = open_ok("SRC.BIN");
      uint16_t d = create_ok("DST.BIN");
      ASSERT_FALSE(int21_seek(s, 0, offset).carry);
      struct rlimit limit = before;
      limit.rlim_cur = size.limit;
      ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
      CopyResult r = int21_copy(d, s, size.count, kPiece);
      std::string rest(size.count - r.bytes, 'r');
      bool failed = false;
      for (size_t at = 0; at < rest.size() && !failed; at += kPiece) {
        uint16_t n = uint16_t(std::min<size_t>(kPiece, rest.size() - at));
        CarryResult w = int21_write(d, reinterpret_cast<const uint8_t*>(rest.data() + at), n);
        failed = w.carry || w.ax < n;
      }
      failed = int21_close(d).carry || failed;
      ::setrlimit(RLIMIT_FSIZE, &before);
      EXPECT_FALSE(r.carry);
      EXPECT_LE(r.bytes, size.limit);
      EXPECT_TRUE(failed);
      EXPECT_EQ(position(s), offset + r.bytes) << "the source where the copied bytes end";
      close_ok(s);
      EXPECT_EQ(read_host_file("DST.BIN")->substr(0, r.bytes), pattern(3'000'000, 9).substr(offset, r.bytes));
    }
  }
  std::signal(SIGXFSZ, old_handler);
}

}  // namespace
