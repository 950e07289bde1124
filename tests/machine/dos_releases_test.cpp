// A large file DOS deletes, or a large track file of its own that a create makes anew, loses
// its name in the call and its space soon after (the host's last close of it is made on a
// thread of DOS's own): by the next free-space query at the latest, nothing holds it. A
// handle still open on a track file sees the cut a create makes, as before.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "machine/dos.hpp"
#include "support/program_test.hpp"

namespace {

using namespace pc98;
namespace fs = std::filesystem;

constexpr size_t kLarge = 3u << 20;  // well past what DOS releases on its thread

class DosReleasesTest : public quivar_test::ProgramTest {
 protected:
  // A file of `bytes` bytes of `fill`, written through DOS.
  static void write_file(const char* name, size_t bytes, char fill) {
    CarryResult c = int21_create(name, 0);
    ASSERT_FALSE(c.carry);
    std::string piece(32768, fill);
    for (size_t done = 0; done < bytes; done += piece.size()) {
      size_t n = std::min(piece.size(), bytes - done);
      ASSERT_EQ(int21_write(c.ax, reinterpret_cast<const uint8_t*>(piece.data()), uint16_t(n)).ax, n);
    }
    ASSERT_FALSE(int21_close(c.ax).carry);
  }
  static uint32_t size_of(uint16_t handle) {
    SeekResult s = int21_seek(handle, 2, 0);
    EXPECT_FALSE(s.carry);
    return uint32_t(s.ax) | uint32_t(s.dx) << 16;
  }
  // This process's open descriptors of deleted host files whose name ends with `name`.
  // (The browser's build, whose DOS releases at once, has no /proc to look in.)
  static int held_deleted(const std::string& name) {
    int n = 0;
    std::error_code no_proc;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc/self/fd", no_proc)) {
      std::error_code ec;
      std::string target = fs::read_symlink(e.path(), ec).string();
      if (!ec && target.ends_with("/" + name + " (deleted)")) ++n;
    }
    return n;
  }
  void query_free_space() { static_cast<void>(m().dos().free_bytes(0)); }
};

TEST_F(DosReleasesTest, ADeletedLargeFileIsGoneAtOnceAndReleasedByTheNextFreeSpaceQuery) {
  write_file("A:\\BIG.BIN", kLarge, 'b');
  write_file("A:\\SMALL.BIN", 1000, 's');
  ASSERT_FALSE(int21_delete("A:\\BIG.BIN").carry);
  ASSERT_FALSE(int21_delete("A:\\SMALL.BIN").carry);
  EXPECT_FALSE(fs::exists(drive_a() / "BIG.BIN")) << "the name goes in the call";
  EXPECT_EQ(int21_open("A:\\BIG.BIN", 0).ax, dos_error::kFileNotFound);
  EXPECT_EQ(held_deleted("SMALL.BIN"), 0) << "a small file is released in the call";
  query_free_space();
  EXPECT_EQ(held_deleted("BIG.BIN"), 0);
  // A file of that name made next is a new one.
  write_file("A:\\BIG.BIN", 10, 'n');
  EXPECT_EQ(fs::file_size(drive_a() / "BIG.BIN"), 10u);
}

TEST_F(DosReleasesTest, ALargeTrackFileMadeAnewHoldsOnlyWhatWasWrittenSince) {
  write_file("A:\\~ZQ~0001.TMP", kLarge, 'o');
  CarryResult c = int21_create("A:\\~ZQ~0001.TMP", 0);
  ASSERT_FALSE(c.carry);
  EXPECT_EQ(size_of(c.ax), 0u) << "as after a cut";
  ASSERT_EQ(int21_write(c.ax, reinterpret_cast<const uint8_t*>("new"), 3).ax, 3);
  ASSERT_FALSE(int21_close(c.ax).carry);
  query_free_space();
  EXPECT_EQ(held_deleted("~ZQ~0001.TMP"), 0) << "the old file's space is the disk's again";
  CarryResult o = int21_open("A:\\~ZQ~0001.TMP", 0);
  ASSERT_FALSE(o.carry);
  uint8_t bytes[8] = {};
  EXPECT_EQ(int21_read(o.ax, bytes, sizeof bytes).ax, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "new");
  EXPECT_FALSE(int21_close(o.ax).carry);
  // Made read-only, it is refused as before, and stays.
  write_file("A:\\~ZQ~0002.TMP", kLarge, 'r');
  ASSERT_FALSE(int21_create("A:\\~ZQ~0003.TMP", 1).carry);  // (a read-only one, empty)
  EXPECT_EQ(int21_create("A:\\~ZQ~0003.TMP", 0).ax, dos_error::kAccessDenied);
}

TEST_F(DosReleasesTest, AHandleOpenOnATrackFileSeesTheCutOfACreate) {
  write_file("A:\\~ZQ~0004.TMP", kLarge, 'o');
  CarryResult reader = int21_open("A:\\~ZQ~0004.TMP", 0);
  ASSERT_FALSE(reader.carry);
  CarryResult writer = int21_create("A:\\~ZQ~0004.TMP", 0);
  ASSERT_FALSE(writer.carry);
  EXPECT_EQ(size_of(reader.ax), 0u) << "the reader's file is the one cut";
  ASSERT_EQ(int21_write(writer.ax, reinterpret_cast<const uint8_t*>("xy"), 2).ax, 2);
  ASSERT_FALSE(int21_close(writer.ax).carry);
  EXPECT_EQ(size_of(reader.ax), 2u) << "and what is written to it is there";
  EXPECT_FALSE(int21_close(reader.ax).carry);
}

}  // namespace
