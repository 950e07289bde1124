// The address export on a drive that does not take the line: a full drive, a write-protected
// drive and a read-only MARKADRS.TXT each show their message, and the file keeps exactly what
// it held (a file made for the line is removed again).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "dos/file_services.hpp"
#include "formats/commands/mark_export_command.hpp"
#include "formats/mark_export.hpp"
#include "support/view_fixture.hpp"
#include "tracks/current_track.hpp"
#include "ui/dialogs/dialogs.hpp"

namespace {

class MarkExportFailureTest : public view_test::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    install_break_handlers();  // a write-protected drive fails the call instead of aborting
    std::strcpy(current_file_name, "SONG.VX");
    marks.loop_start = 1000;
    marks.loop_end = 123456;
  }
  // The error box's text, read while it waits for the click that dismisses it; "" if none
  // was shown.
  std::string export_and_read_the_box() {
    shown_ = error_code::kNone;
    for (ErrorCode code : {error_code::kCannotOpen, error_code::kWriteFailed}) {
      host().then([this, code](pc98::Machine&) {
        if (shows_text(kBoxX0 / 8 + kBoxTextColumnOffset, kBoxY0 + kBoxTextRowOffset, error_message(code),
                       15))
          shown_ = code;
      });
    }
    host().then([](pc98::Machine&) { mouse_state.buttons = kLeftButton; });
    host().then([](pc98::Machine&) { mouse_state.buttons = 0; });
    export_mark_addresses();
    bool waited = host().pending() == 0;
    while (host().pending()) host().idle(m());
    return waited ? error_message(shown_) : "";
  }
  ErrorCode shown_ = error_code::kNone;
};

TEST_F(MarkExportFailureTest, AFullDriveShowsTheWriteErrorAndKeepsTheFile) {
  ASSERT_EQ(append_mark_addresses(), error_code::kNone);
  std::optional<std::string> before = read_host_file("MARKADRS.TXT");
  ASSERT_TRUE(before);
  ASSERT_EQ(before->size(), 114u);
  m().dos().limit_drive_writes(0, 25);  // less than a line
  EXPECT_EQ(export_and_read_the_box(), error_message(error_code::kWriteFailed));
  EXPECT_EQ(read_host_file("MARKADRS.TXT"), before) << "no half line left behind";
  EXPECT_EQ(m().dos().open_file_count(), 0);
  m().dos().limit_drive_writes(0, std::nullopt);
  EXPECT_EQ(append_mark_addresses(), error_code::kNone) << "room again: the next line follows the old ones";
  EXPECT_EQ(read_host_file("MARKADRS.TXT")->size(), 174u);
}

TEST_F(MarkExportFailureTest, AFullDriveLeavesNoNewFileBehind) {
  for (uint64_t room : {uint64_t(0), uint64_t(30), uint64_t(54 + 10)}) {
    m().dos().limit_drive_writes(0, room);
    EXPECT_EQ(append_mark_addresses(), kMarkFileWriteFailed) << room;
    EXPECT_FALSE(std::filesystem::exists(drive_a() / "MARKADRS.TXT")) << room;
  }
  EXPECT_EQ(export_and_read_the_box(), error_message(error_code::kWriteFailed));
}

TEST_F(MarkExportFailureTest, AWriteProtectedDrive) {
  m().dos().set_write_protected(0, true);
  EXPECT_EQ(export_and_read_the_box(), error_message(error_code::kCannotOpen))
      << "no file: it cannot be created";
  m().dos().set_write_protected(0, false);
  ASSERT_EQ(append_mark_addresses(), error_code::kNone);
  std::optional<std::string> before = read_host_file("MARKADRS.TXT");
  m().dos().set_write_protected(0, true);
  EXPECT_EQ(export_and_read_the_box(), error_message(error_code::kWriteFailed))
      << "the file opens, the line is not taken";
  m().dos().set_write_protected(0, false);
  EXPECT_EQ(read_host_file("MARKADRS.TXT"), before);
}

// A file that exists but does not open for writing is not created anew over its lines.
TEST_F(MarkExportFailureTest, AReadOnlyFileIsNeitherReplacedNorPromptedFor) {
  ASSERT_EQ(append_mark_addresses(), error_code::kNone);
  std::optional<std::string> before = read_host_file("MARKADRS.TXT");
  ASSERT_EQ(::chmod((drive_a() / "MARKADRS.TXT").c_str(), 0444), 0);
  disk_error_prompt_enabled = 1;
  EXPECT_EQ(export_and_read_the_box(), error_message(error_code::kCannotOpen));
  EXPECT_EQ(read_host_file("MARKADRS.TXT"), before);
  EXPECT_EQ(disk_error_prompt_enabled, 1);
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

TEST_F(MarkExportFailureTest, SuccessShowsNothing) {
  EXPECT_EQ(export_and_read_the_box(), "");
  EXPECT_EQ(read_host_file("MARKADRS.TXT")->size(), 114u);
}

}  // namespace
