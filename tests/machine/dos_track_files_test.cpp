// The run's own track files through DOS: what DOS's own calls leave (made, read-only, renamed,
// deleted) is what the next call finds, and once the folder's path is handed out, changes
// made there from outside are found too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "machine/dos.hpp"
#include "support/program_test.hpp"

namespace {

using namespace pc98;
namespace fs = std::filesystem;

// The helpers turn a whole open, transfer and close into one value and leave no handle open, so a
// later rename or delete is not affected by a file still in use.
class DosTrackFilesTest : public quivar_test::ProgramTest {
 protected:
  // The file is closed even when the write failed. The write's error is then returned ahead of the
  // close's, as it came first.
  static CarryResult make(const char* name, const std::string& bytes, uint16_t attributes = 0) {
    CarryResult c = int21_create(name, attributes);
    if (c.carry) return c;
    CarryResult w = int21_write(c.ax, reinterpret_cast<const uint8_t*>(bytes.data()), uint16_t(bytes.size()));
    CarryResult closed = int21_close(c.ax);
    return w.carry ? w : closed;
  }
  // Makes one read of at most 64 bytes, enough for the short texts used here. An error comes back
  // as text, so a failed comparison prints its DOS code.
  static std::string contents(const char* name) {
    CarryResult o = int21_open(name, 0);
    if (o.carry) return "error " + std::to_string(o.ax);
    uint8_t buffer[64];
    CarryResult r = int21_read(o.ax, buffer, sizeof buffer);
    int21_close(o.ax);
    return r.carry ? "error " + std::to_string(r.ax) : std::string(reinterpret_cast<char*>(buffer), r.ax);
  }
  // The error of a call, 0 when it succeeded.
  static uint16_t error(CarryResult r) { return r.carry ? r.ax : 0; }
  // Tells whether an open in this mode would work, and closes the handle at once when it does.
  static uint16_t opened_error(const char* name, uint8_t mode) {
    CarryResult o = int21_open(name, mode);
    if (!o.carry) int21_close(o.ax);
    return error(o);
  }
};

TEST_F(DosTrackFilesTest, EachCallFindsWhatTheOnesBeforeLeft) {
  const char* t0 = "A:\\~ZQ~0000.TMP";
  const char* t1 = "A:\\~ZQ~0001.TMP";
  const char* t2 = "~zq~0002.tmp ";  // another spelling of the same kind of name
  EXPECT_EQ(opened_error(t0, 0), dos_error::kFileNotFound) << "none is there before one is made";
  EXPECT_EQ(error(int21_delete(t0)), dos_error::kFileNotFound);
  // Neither file exists yet. The missing source decides the error.
  EXPECT_EQ(error(int21_rename(t0, t1)), dos_error::kFileNotFound);

  ASSERT_EQ(error(make(t0, "zero")), 0);
  ASSERT_EQ(error(make(t1, "one")), 0);
  EXPECT_EQ(error(int21_rename(t0, t1)), dos_error::kAccessDenied) << "a rename replaces nothing";
  // The target is written in lower case, with a trailing blank and no drive, yet the file is then
  // found as A:\~ZQ~0002.TMP.
  EXPECT_EQ(error(int21_rename(t0, t2)), 0);
  EXPECT_EQ(opened_error(t0, 0), dos_error::kFileNotFound) << "renamed away";
  EXPECT_EQ(contents("A:\\~ZQ~0002.TMP"), "zero");
  ASSERT_EQ(error(make(t0, "new zero")), 0) << "the name is free again";
  ASSERT_EQ(error(make(t0, "zero again")), 0) << "an existing one is cut and rewritten";
  EXPECT_EQ(contents(t0), "zero again");

  // Read-only: kept from writes and deletion, and so under a new name.
  ASSERT_EQ(error(make("A:\\~ZQ~0003.TMP", "kept", dos_attr::kReadOnly)), 0);
  // Read-only does not prevent a rename. The attribute has to move with the file, or the three
  // refusals below would not happen.
  ASSERT_EQ(error(int21_rename("A:\\~ZQ~0003.TMP", "A:\\~ZQ~0004.TMP")), 0);
  const char* kept = "A:\\~ZQ~0004.TMP";
  EXPECT_EQ(opened_error(kept, 1), dos_error::kAccessDenied);
  EXPECT_EQ(error(int21_create(kept, 0)), dos_error::kAccessDenied);
  EXPECT_EQ(error(int21_delete(kept)), dos_error::kAccessDenied);
  EXPECT_EQ(contents(kept), "kept");

  EXPECT_EQ(error(int21_delete(t1)), 0);
  // Mode 2 would allow writing, but an open never creates a file.
  EXPECT_EQ(opened_error(t1, 2), dos_error::kFileNotFound);
  EXPECT_EQ(error(int21_delete(t1)), dos_error::kFileNotFound) << "deleted once only";
  // 0001 was deleted and 0003 became 0004. 0000 is back because it was made again after its rename
  // to 0002.
  EXPECT_EQ(drive_a_files(), (std::vector<std::string>{"~ZQ~0000.TMP", "~ZQ~0002.TMP", "~ZQ~0004.TMP"}));
}

TEST_F(DosTrackFilesTest, ChangesFromOutsideAreFoundOnceTheFolderIsKnown) {
  ASSERT_EQ(error(make("A:\\~ZQ~0000.TMP", "zero")), 0);
  ASSERT_EQ(error(make("A:\\~ZQ~0001.TMP", "one")), 0);
  ASSERT_EQ(error(make("A:\\~ZQ~0002.TMP", "two")), 0);
  // Asking for this path is the turning point. From here on others can change the folder, so DOS
  // must look at the host again instead of going by its own calls.
  fs::path folder = m().dos().run_folder_path();
  ASSERT_FALSE(folder.empty());

  // One removal, one new file, one change of permissions and one link, all made without DOS. The
  // calls below check them in turn.
  fs::remove(folder / "~ZQ~0000.TMP");
  std::ofstream(folder / "~ZQ~0005.TMP") << "planted";
  fs::permissions(folder / "~ZQ~0001.TMP", fs::perms::owner_read);
  fs::create_symlink(folder / "~ZQ~0002.TMP", folder / "~ZQ~0006.TMP");

  EXPECT_EQ(opened_error("A:\\~ZQ~0000.TMP", 0), dos_error::kFileNotFound);
  EXPECT_EQ(error(int21_delete("A:\\~ZQ~0000.TMP")), dos_error::kFileNotFound);
  EXPECT_EQ(contents("A:\\~ZQ~0005.TMP"), "planted");
  // DOS never made 0005, but it must still count as an existing target.
  EXPECT_EQ(error(int21_rename("A:\\~ZQ~0002.TMP", "A:\\~ZQ~0005.TMP")), dos_error::kAccessDenied);
  EXPECT_EQ(opened_error("A:\\~ZQ~0001.TMP", 1), dos_error::kAccessDenied) << "made read-only outside";
  EXPECT_EQ(error(int21_delete("A:\\~ZQ~0001.TMP")), dos_error::kAccessDenied);
  // A link truncated through: its target, inside the folder, is the file cut.
  ASSERT_EQ(error(make("A:\\~ZQ~0006.TMP", "through")), 0);
  EXPECT_EQ(contents("A:\\~ZQ~0002.TMP"), "through");
}

TEST_F(DosTrackFilesTest, ATrackFilesPathHandedOutMakesDosAskTheHostAgain) {
  ASSERT_EQ(error(make("A:\\~ZQ~0007.TMP", "seven")), 0);
  // Handing out the path of a single track file has the same effect as handing out the folder.
  std::string path = m().dos().host_path_of("A:\\~ZQ~0007.TMP");
  ASSERT_FALSE(path.empty());
  fs::remove(path);
  EXPECT_EQ(opened_error("A:\\~ZQ~0007.TMP", 0), dos_error::kFileNotFound);
  // The file is made again from outside after DOS has reported it missing, so that answer must not
  // be kept either.
  std::ofstream(path) << "back";
  EXPECT_EQ(contents("A:\\~ZQ~0007.TMP"), "back");
}

}  // namespace
