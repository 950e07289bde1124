// What DOS keeps apart: each run's track files, each drive's directory (links or not), and a
// disk that breaks in the middle of a read. What DOS's own calls leave of a track file (made,
// read-only, renamed, deleted) is what the next call finds, and once the run's folder is
// handed out, changes made there from outside are found too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "machine/dos.hpp"
#include "machine/machine.hpp"
#include "support/host_files.hpp"
#include "support/program_test.hpp"
#include "support/scratch_folder.hpp"

namespace {

using namespace pc98;
namespace fs = std::filesystem;

// Adds a scratch folder outside drive A, so a test can place links that lead out of the drive and
// then check on the host that nothing there has changed.
class DosWallsTest : public quivar_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    ASSERT_FALSE(outside_.empty());
  }
  // Returns the result of the create if that failed, otherwise that of the write. The handle is
  // closed in both write outcomes.
  static CarryResult write_file(const char* name, const std::string& bytes, uint16_t attributes = 0) {
    CarryResult c = int21_create(name, attributes);
    if (c.carry) return c;
    CarryResult w = int21_write(c.ax, reinterpret_cast<const uint8_t*>(bytes.data()), uint16_t(bytes.size()));
    int21_close(c.ax);
    return w;
  }
  // The error of a call, 0 when it succeeded.
  static uint16_t error(CarryResult r) { return r.carry ? r.ax : 0; }
  static uint16_t opened_error(const char* name, uint8_t mode) {
    CarryResult o = int21_open(name, mode);
    if (!o.carry) int21_close(o.ax);
    return error(o);
  }
  // One read of at most 256 bytes, which covers the 100-byte file of the read limit test. Errors
  // come back as text and so appear in a failed comparison.
  static std::string read_file(const char* name) {
    CarryResult o = int21_open(name, 0);
    if (o.carry) return "error " + std::to_string(o.ax);
    uint8_t buffer[256];
    CarryResult r = int21_read(o.ax, buffer, sizeof buffer);
    int21_close(o.ax);
    return r.carry ? "error " + std::to_string(r.ax) : std::string(reinterpret_cast<char*>(buffer), r.ax);
  }
  static std::string host_bytes(const fs::path& p) { return quivar_test::read_all(p); }
  // Must stay declared before outside_, which refers to this object's path: members are
  // initialised in the order of their declaration.
  quivar_test::ScratchFolder scratch_{"quivar-outside"};
  const fs::path& outside_ = scratch_.path();
};

TEST_F(DosWallsTest, TwoRunsInOneFolderKeepTheirTrackFilesApart) {
  // A user's file with the very name of a track file lies in the drive's folder. Both runs use
  // that name below, and the file has to come through unchanged.
  std::ofstream(drive_a() / "~ZQ~0000.TMP") << "a user's own file";

  ASSERT_FALSE(write_file("A:\\~ZQ~0000.TMP", "first run").carry);
  Settings s;
  s.host = HostKind::headless;
  // The second machine gets the same host folder as its drive A, so just the run folders can keep
  // the two apart.
  s.drives[0] = drive_a().string();
  std::string second_folder;
  {
    Machine second(s);
    // Sends the int21_ calls to the second machine until the block ends. Declared after it, this
    // object goes first, so the current machine is never one already destroyed.
    CurrentMachine current(second);
    ASSERT_FALSE(write_file("A:\\~ZQ~0000.TMP", "second run").carry);
    EXPECT_EQ(read_file("A:\\~ZQ~0000.TMP"), "second run");
    // The path is kept as a string outside the block because it is checked once more after the
    // machine is gone.
    second_folder = second.dos().run_folder_path();
    EXPECT_NE(second_folder, m().dos().run_folder_path());
    EXPECT_EQ(fs::status(second_folder).permissions() & fs::perms::all, fs::perms::owner_all)
        << "no other user reaches it";
  }
  EXPECT_FALSE(fs::exists(second_folder)) << "the second run's folder went with it";
  // The calls are back on the first machine, whose file of the same name was neither overwritten
  // nor removed with the second run's folder.
  EXPECT_EQ(read_file("A:\\~ZQ~0000.TMP"), "first run");
  EXPECT_EQ(host_bytes(drive_a() / "~ZQ~0000.TMP"), "a user's own file");
  // A track file keeps to the run: it cannot be renamed out of it, nor another file into it.
  EXPECT_EQ(int21_rename("A:\\~ZQ~0000.TMP", "A:\\KEPT.TMP").ax, dos_error::kNotSameDevice);
  ASSERT_FALSE(write_file("A:\\PLAIN.BIN", "plain").carry);
  // DOS gives this error for a rename between drives. The run's folder is treated the same way
  // although both names say A:.
  EXPECT_EQ(int21_rename("A:\\PLAIN.BIN", "A:\\~ZQ~0005.TMP").ax, dos_error::kNotSameDevice);
}

TEST_F(DosWallsTest, NoChangeReachesOutsideTheDriveThroughALink) {
  std::ofstream(outside_ / "target.wav") << "outside";
  fs::create_directory(outside_ / "folder");
  fs::create_symlink(outside_ / "target.wav", drive_a() / "LINK.WAV");
  fs::create_directory_symlink(outside_ / "folder", drive_a() / "LINKED");
  // The target does not exist, so a plain host create through this link would make a new file
  // outside the drive.
  fs::create_symlink(outside_ / "nothing-yet", drive_a() / "DANGLING.WAV");
  std::ofstream(drive_a() / "INSIDE.WAV") << "inside";
  // This link stays within the drive. It shows below that links are judged by where they lead and
  // not refused outright.
  fs::create_symlink(drive_a() / "INSIDE.WAV", drive_a() / "NEAR.WAV");

  EXPECT_EQ(read_file("A:\\LINK.WAV"), "outside") << "reading through a link is fine";
  struct Case {
    const char* what;
    CarryResult result;
  };
  // The calls run here, in the order listed, while the array is filled. The loop afterwards only
  // looks at their results.
  const Case refused[] = {
      {"create over a link that leads out", int21_create("A:\\LINK.WAV", 0)},
      {"open a link that leads out for writing", int21_open("A:\\LINK.WAV", 1)},
      {"create in a linked folder", int21_create("A:\\LINKED\\NEW.WAV", 0)},
      {"create through a link to nothing", int21_create("A:\\DANGLING.WAV", 0)},
      {"rename into a linked folder", int21_rename("A:\\INSIDE.WAV", "A:\\LINKED\\MOVED.WAV")},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.result.carry);
    EXPECT_EQ(c.result.ax, dos_error::kAccessDenied);
  }
  // The error codes alone do not prove that nothing happened. A create could have cut the target
  // before it was refused, so the host files are checked too.
  EXPECT_EQ(host_bytes(outside_ / "target.wav"), "outside");
  EXPECT_TRUE(fs::is_empty(outside_ / "folder"));
  EXPECT_FALSE(fs::exists(outside_ / "nothing-yet"));
  EXPECT_EQ(host_bytes(drive_a() / "INSIDE.WAV"), "inside");

  // A link that stays inside the drive is followed; deleting a link deletes the link only.
  EXPECT_FALSE(write_file("A:\\NEAR.WAV", "rewritten").carry);
  // The new text is in INSIDE.WAV, so the write went through the link and did not replace it with
  // a file.
  EXPECT_EQ(host_bytes(drive_a() / "INSIDE.WAV"), "rewritten");
  EXPECT_FALSE(int21_delete("A:\\LINK.WAV").carry);
  // symlink_status looks at the link itself. A plain exists would follow it to the target and say
  // nothing about the link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(drive_a() / "LINK.WAV")));
  EXPECT_EQ(host_bytes(outside_ / "target.wav"), "outside");
}

TEST_F(DosWallsTest, AReadLimitFailsTheReadThatCrossesIt) {
  ASSERT_FALSE(write_file("A:\\DATA.BIN", std::string(100, 'x')).carry);
  m().dos().limit_drive_reads(0, 30);
  CarryResult o = int21_open("A:\\DATA.BIN", 0);
  ASSERT_FALSE(o.carry);
  uint8_t buffer[100];
  // The limit is 30 bytes and this read takes exactly that many, which is still allowed. The next
  // one would end at 40 and fails.
  CarryResult first = int21_read(o.ax, buffer, 30);
  EXPECT_FALSE(first.carry);
  EXPECT_EQ(first.ax, 30);
  CarryResult second = int21_read(o.ax, buffer, 10);
  EXPECT_TRUE(second.carry) << "the disk broke after 30 bytes";
  int21_close(o.ax);
  // Without a value the limit is lifted, and a new handle reads the full 100 bytes.
  m().dos().limit_drive_reads(0, std::nullopt);
  EXPECT_EQ(read_file("A:\\DATA.BIN"), std::string(100, 'x'));
}

TEST_F(DosWallsTest, AFileMadeFromOutsideIsFoundOnADiskWithWholeSecondTimes) {
  // With times in whole seconds, a file added in the same second as the last listing leaves the
  // folder's time as it was. An unchanged time is then no proof that the listing is current.
  m().dos().set_coarse_directory_times(true);
  ASSERT_FALSE(write_file("A:\\FIRST.WAV", "by DOS").carry);  // the listing is taken now
  uint64_t reads = m().dos().directory_reads();
  std::ofstream(drive_a() / "take2.wav") << "from outside";  // within the same second, likely
  // The listing does not have this name, so DOS has to read the folder again before it may say
  // "not found".
  EXPECT_EQ(read_file("A:\\TAKE2.WAV"), "from outside");
  EXPECT_EQ(read_file("A:\\FIRST.WAV"), "by DOS");
  // The one extra read is for TAKE2.WAV. FIRST.WAV was already listed and must not add a second.
  EXPECT_LE(m().dos().directory_reads(), reads + 1) << "a name the listing has costs no read";
}

TEST_F(DosWallsTest, EachCallFindsWhatTheOnesBeforeLeftOfATrackFile) {
  const char* t0 = "A:\\~ZQ~0000.TMP";
  const char* t1 = "A:\\~ZQ~0001.TMP";
  // This form lacks the drive, is in lower case and ends in a blank. It must reach the same file
  // as A:\~ZQ~0002.TMP, which is how it is read back after the rename.
  const char* t2 = "~zq~0002.tmp ";  // another spelling of the same kind of name
  EXPECT_EQ(opened_error(t0, 0), dos_error::kFileNotFound) << "none is there before one is made";
  EXPECT_EQ(error(int21_delete(t0)), dos_error::kFileNotFound);
  // With both names missing, the error is about the source.
  EXPECT_EQ(error(int21_rename(t0, t1)), dos_error::kFileNotFound);

  ASSERT_EQ(error(write_file(t0, "zero")), 0);
  ASSERT_EQ(error(write_file(t1, "one")), 0);
  // Both files exist at this point. The rename to the free name 0002 then succeeds, and "zero" is
  // found there unchanged.
  EXPECT_EQ(error(int21_rename(t0, t1)), dos_error::kAccessDenied) << "a rename replaces nothing";
  EXPECT_EQ(error(int21_rename(t0, t2)), 0);
  EXPECT_EQ(opened_error(t0, 0), dos_error::kFileNotFound) << "renamed away";
  EXPECT_EQ(read_file("A:\\~ZQ~0002.TMP"), "zero");
  ASSERT_EQ(error(write_file(t0, "new zero")), 0) << "the name is free again";
  ASSERT_EQ(error(write_file(t0, "zero again")), 0) << "an existing one is cut and rewritten";
  EXPECT_EQ(read_file(t0), "zero again");

  // Read-only: kept from writes and deletion, and so under a new name.
  ASSERT_EQ(error(write_file("A:\\~ZQ~0003.TMP", "kept", dos_attr::kReadOnly)), 0);
  // The rename itself is allowed on a read-only file. What must not happen is that the new name
  // loses the attribute and opens the way to a write or a delete.
  ASSERT_EQ(error(int21_rename("A:\\~ZQ~0003.TMP", "A:\\~ZQ~0004.TMP")), 0);
  const char* kept = "A:\\~ZQ~0004.TMP";
  EXPECT_EQ(opened_error(kept, 1), dos_error::kAccessDenied);
  EXPECT_EQ(error(int21_create(kept, 0)), dos_error::kAccessDenied);
  EXPECT_EQ(error(int21_delete(kept)), dos_error::kAccessDenied);
  EXPECT_EQ(read_file(kept), "kept");

  EXPECT_EQ(error(int21_delete(t1)), 0);
  EXPECT_EQ(opened_error(t1, 2), dos_error::kFileNotFound);
  EXPECT_EQ(error(int21_delete(t1)), dos_error::kFileNotFound) << "deleted once only";
  // 0000 was made again, 0002 came from the rename of the first 0000, and 0004 was 0003. The
  // deleted 0001 is gone.
  EXPECT_EQ(drive_a_files(), (std::vector<std::string>{"~ZQ~0000.TMP", "~ZQ~0002.TMP", "~ZQ~0004.TMP"}));
}

TEST_F(DosWallsTest, ChangesToTrackFilesFromOutsideAreFoundOnceTheFolderIsKnown) {
  ASSERT_EQ(error(write_file("A:\\~ZQ~0000.TMP", "zero")), 0);
  ASSERT_EQ(error(write_file("A:\\~ZQ~0001.TMP", "one")), 0);
  ASSERT_EQ(error(write_file("A:\\~ZQ~0002.TMP", "two")), 0);
  // Until the path is asked for, DOS can answer from its own calls. The test needs this call
  // before the outside changes, as it is what makes DOS check the host from then on.
  fs::path folder = m().dos().run_folder_path();
  ASSERT_FALSE(folder.empty());

  fs::remove(folder / "~ZQ~0000.TMP");
  std::ofstream(folder / "~ZQ~0005.TMP") << "planted";
  fs::permissions(folder / "~ZQ~0001.TMP", fs::perms::owner_read);
  // The link and its target are both in the run's folder, so writing through it stays within the
  // run.
  fs::create_symlink(folder / "~ZQ~0002.TMP", folder / "~ZQ~0006.TMP");

  EXPECT_EQ(opened_error("A:\\~ZQ~0000.TMP", 0), dos_error::kFileNotFound);
  EXPECT_EQ(error(int21_delete("A:\\~ZQ~0000.TMP")), dos_error::kFileNotFound);
  EXPECT_EQ(read_file("A:\\~ZQ~0005.TMP"), "planted");
  // The file at 0005 came from outside, and a rename may not replace it any more than one made by
  // DOS.
  EXPECT_EQ(error(int21_rename("A:\\~ZQ~0002.TMP", "A:\\~ZQ~0005.TMP")), dos_error::kAccessDenied);
  EXPECT_EQ(opened_error("A:\\~ZQ~0001.TMP", 1), dos_error::kAccessDenied) << "made read-only outside";
  // The file was made writable by DOS and lost its write permission outside, so the refusal comes
  // from the host's present state.
  EXPECT_EQ(error(int21_delete("A:\\~ZQ~0001.TMP")), dos_error::kAccessDenied);
  // A link truncated through: its target, inside the folder, is the file cut.
  ASSERT_EQ(error(write_file("A:\\~ZQ~0006.TMP", "through")), 0);
  EXPECT_EQ(read_file("A:\\~ZQ~0002.TMP"), "through");
}

TEST_F(DosWallsTest, ATrackFilesPathHandedOutMakesDosAskTheHostAgain) {
  ASSERT_EQ(error(write_file("A:\\~ZQ~0007.TMP", "seven")), 0);
  // The path of one file is enough to make DOS check the host. Without that, the open below could
  // still report the removed file as present.
  std::string path = m().dos().host_path_of("A:\\~ZQ~0007.TMP");
  ASSERT_FALSE(path.empty());
  fs::remove(path);
  EXPECT_EQ(opened_error("A:\\~ZQ~0007.TMP", 0), dos_error::kFileNotFound);
  // Makes the file again at the same path, so the "not found" just given must not be remembered.
  std::ofstream(path) << "back";
  EXPECT_EQ(read_file("A:\\~ZQ~0007.TMP"), "back");
}

}  // namespace
