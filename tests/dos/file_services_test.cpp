/*
 * Runs the DOS file wrappers on a simulated machine and checks the codes they return, what they
 * show and how they treat the caller's state. When a call is expected to stop at the error prompt,
 * the test first queues a callback with host().then; it runs during the wait, looks at the text
 * screen and presses the key that ends the wait. The counts of idles and of visibility changes
 * tell whether a call waited or touched the graphics. Files are placed from the host side, so a
 * failing open or create comes from the set-up and not from an earlier wrapper.
 */
#include "dos/file_services.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "machine/dos.hpp"
#include "machine/keyboard.hpp"
#include "support/program_test.hpp"

namespace {

using quivar_test::ProgramTest;

class FileServicesTest : public ProgramTest {
 protected:
  std::string text_row(int row) { return m().text_screen().row_ascii(row); }
  // The JIS code of the kanji in text cell (row, column), from its two cell words.
  uint16_t kanji_at(int row, int column) {
    // The low byte holds the first JIS byte less 20H and the high byte the second one: cell 4705H
    // gives 25H and 47H, so 2547H. Bit 7 is masked off so that it can't reach the result.
    uint16_t cell = m().text_screen().code_at(row, column);
    return uint16_t((((cell & 0x7F) + 0x20) << 8) | (cell >> 8));
  }
};

TEST_F(FileServicesTest, MissingFileShowsThePromptAndEscGivesUp) {
  m().text_screen().put(0, 0, 'G', 0xE1);  // what was on the text screen before
  m().display().show_graphics(true);
  bool seen = false;
  host().then([&](pc98::Machine& mm) {
    // While the prompt waits: the graphics are hidden, the text shows the reason and the name.
    seen = true;
    EXPECT_FALSE(mm.display().graphics_shown());
    EXPECT_EQ(kanji_at(10, 19), 0x2547) << "デ of ディスク at row 11, column 20";
    // "ファイル名が無効です》": the reason follows "ディスクエラー  《" (7 kanji, 2 blanks, 《).
    EXPECT_EQ(kanji_at(10, 19 + 7 * 2 + 2 + 2), 0x2555) << "フ";
    EXPECT_STREQ(mm.text_screen().row_ascii(12), "                       NOFILE.WAV");
    mm.keyboard().press(pc98::key::kEsc, 0x1B);
  });
  // Starts with a value no outcome here would give, so that the 2 checked later proves the failed
  // open wrote to it.
  uint16_t handle = 0x1234;
  EXPECT_EQ(dos_open("NOFILE.WAV", 0, &handle), 2);
  EXPECT_TRUE(seen);
  EXPECT_EQ(handle, 2) << "the out handle holds the error code";
  EXPECT_TRUE(m().display().graphics_shown());
  EXPECT_EQ(m().text_screen().code_at(0, 0), 'G') << "the text screen is restored";
  EXPECT_EQ(m().keyboard().buffered(), 1u) << "the key stays in the BIOS buffer";
}

TEST_F(FileServicesTest, EachPromptingWrapperPromptsForTwoThreeAndFiveOnly) {
  write_host_file("HERE.BIN", "0123");
  uint16_t reader = 0, writer = 0;
  // One handle opened for reading and one for writing on the same file; using each the wrong way
  // round gives the two cases with code 5.
  ASSERT_EQ(dos_open("HERE.BIN", 0, &reader), 0);
  ASSERT_EQ(dos_open("HERE.BIN", 1, &writer), 0);
  uint8_t buf[4] = {};
  uint16_t out = 0;
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint16_t code;
    uint16_t reason_kanji;  // first kanji of the reason, 0 = no prompt text
  } cases[] = {
      {"create in a missing directory", [&] { return dos_create("NODIR\\X.VX", 0, &out); }, 3, 0x2551},  // パ
      {"open a missing file", [&] { return dos_open("NONE.VX", 2, &out); }, 2, 0x2555},               // フ
      {"read a write-only handle", [&] { return dos_read(writer, buf, 4, "HERE.BIN"); }, 5, 0x2522},  // ア
      {"write a read-only handle", [&] { return dos_write(reader, buf, 4, "HERE.BIN"); }, 5, 0x2522},
      {"read a closed handle", [&] { return dos_read(19, buf, 4, "HERE.BIN"); }, 6, 0},
      {"close a closed handle", [&] { return dos_close(19, "HERE.BIN"); }, 6, 0},
  };
  for (const Case& c : cases) {
    m().display().show_graphics(true);
    uint32_t changes = m().display().visibility_changes();
    // Stays 0 when no callback runs, so one comparison with reason_kanji serves the cases with and
    // without a prompt.
    uint16_t seen = 0;
    int idles = host().idles();
    if (c.reason_kanji) {
      host().then([&](pc98::Machine& mm) {
        seen = kanji_at(10, 19 + 7 * 2 + 2 + 2);
        // Both keys down: ESC is looked at first.
        mm.keyboard().press(pc98::key::kReturn, 0x0D);
        // If RETURN were looked at first, the call would be tried again instead of giving back its
        // code.
        mm.keyboard().press(pc98::key::kEsc, 0x1B);
      });
    }
    EXPECT_EQ(c.call(), c.code) << c.what;
    EXPECT_EQ(seen, c.reason_kanji) << c.what;
    if (!c.reason_kanji) {
      EXPECT_EQ(host().idles(), idles) << c.what << ": no wait for a key";
    }
    EXPECT_EQ(m().display().visibility_changes(), changes + 2) << c.what << ": hidden and shown again";
    EXPECT_TRUE(m().display().graphics_shown()) << c.what;
    // Both keys go up again so that the next case starts with neither held down.
    m().keyboard().release(pc98::key::kEsc);
    m().keyboard().release(pc98::key::kReturn);
  }
  // The create and the open share this variable and run in that order, so the open's code is the
  // last one stored; the read, write and close cases are not given it. Reordering the table would
  // change the value.
  EXPECT_EQ(out, 2) << "the failed open left its error code in the out handle";
  EXPECT_EQ(dos_close(reader, "HERE.BIN"), 0);
  EXPECT_EQ(dos_close(writer, "HERE.BIN"), 0);
}

TEST_F(FileServicesTest, ReturnRetriesUntilTheFileIsThere) {
  // The first callback answers the prompt: it makes the file appear and then presses RETURN, so
  // the retried open finds it. The one queued after it lets the key go.
  host().then([&](pc98::Machine& mm) {
    write_host_file("LATE.VX", "data");
    mm.keyboard().press(pc98::key::kReturn, 0x0D);
  });
  host().then([](pc98::Machine& mm) { mm.keyboard().release(pc98::key::kReturn); });
  uint16_t handle = 0;
  EXPECT_EQ(dos_open("LATE.VX", 0, &handle), 0);
  // DOS gives handles 0 to 4 to the standard devices, so a file starts at 5 or above.
  EXPECT_GE(handle, 5);
  EXPECT_EQ(dos_close(handle, "LATE.VX"), 0);
}

TEST_F(FileServicesTest, PromptDisabledReturnsAtOnceWithoutTouchingTheScreen) {
  disk_error_prompt_enabled = 0;
  m().display().show_graphics(true);
  uint16_t handle = 0;
  EXPECT_EQ(dos_open("NOFILE.WAV", 0, &handle), 2);
  EXPECT_EQ(handle, 2);
  // A hide and a show by the wrapper would have made this 3.
  EXPECT_EQ(m().display().visibility_changes(), 1u) << "only our own show above";
  EXPECT_EQ(host().idles(), 0);
  EXPECT_STREQ(m().text_screen().row_ascii(12), "");
}

TEST_F(FileServicesTest, OtherErrorsFlashTheScreenWithoutText) {
  // The handlers come first because the write to the protected drive raises a critical error, and
  // it is their answer to it that becomes the code checked below.
  install_break_handlers();
  m().dos().set_write_protected(0, true);
  m().display().show_graphics(true);
  uint16_t handle = 0;
  EXPECT_EQ(dos_create("NEW.VX", 0, &handle), pc98::dos_error::kFailOnInt24);
  EXPECT_EQ(m().display().visibility_changes(), 3u) << "hidden and shown once";
  EXPECT_STREQ(m().text_screen().row_ascii(10), "");
  EXPECT_EQ(host().idles(), 0) << "no wait for a key";
}

TEST_F(FileServicesTest, ShortWriteIsReportedWithoutAPrompt) {
  uint16_t handle = 0;
  ASSERT_EQ(dos_create("FULL.BIN", 0, &handle), 0);
  // Of the 100 bytes written next only 60 fit. After the limit is lifted a full 100 follow them,
  // which makes the 160 bytes checked at the end.
  m().dos().limit_drive_writes(0, 60);
  uint8_t data[100] = {};
  EXPECT_EQ(dos_write(handle, data, 100, "FULL.BIN"), kDosShortWrite);
  EXPECT_EQ(host().idles(), 0);
  m().dos().limit_drive_writes(0, std::nullopt);
  EXPECT_EQ(dos_write(handle, data, 100, "FULL.BIN"), 0);
  EXPECT_EQ(dos_close(handle, "FULL.BIN"), 0);
  EXPECT_EQ(read_host_file("FULL.BIN")->size(), 160u);
}

TEST_F(FileServicesTest, FileSizeKeepsThePositionAtTheStart) {
  write_host_file("SIZE.BIN", "0123456789");
  uint16_t h;
  ASSERT_EQ(dos_open("SIZE.BIN", 0, &h), 0);
  EXPECT_EQ(dos_seek(h, 0, 4), 0);
  EXPECT_EQ(dos_file_size(h), 10u);
  uint8_t b = 0;
  // The byte read is the file's first, so asking for the size leaves the position at the start and
  // does not bring back an earlier one. A caller in the middle of a file has to seek again.
  EXPECT_EQ(dos_read(h, &b, 1, "SIZE.BIN"), 0);
  EXPECT_EQ(b, '0');
  EXPECT_EQ(dos_close(h, "SIZE.BIN"), 0);
  EXPECT_EQ(dos_file_size(99), kDosNoSize);
  EXPECT_EQ(dos_seek(99, 0, 0), pc98::dos_error::kInvalidHandle);
}

TEST_F(FileServicesTest, ReadReportsNoShortReadAtTheEnd) {
  write_host_file("SHORT.BIN", "abc");
  uint16_t h;
  ASSERT_EQ(dos_open("SHORT.BIN", 0, &h), 0);
  uint8_t buf[10];
  // The filler shows how far the read got: three bytes change and seven keep their 'z'. The code
  // is still 0, so a caller can't learn from it that the file was shorter than asked.
  std::memset(buf, 'z', sizeof buf);
  EXPECT_EQ(dos_read(h, buf, 10, "SHORT.BIN"), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 10), "abczzzzzzz");
  EXPECT_EQ(dos_close(h, "SHORT.BIN"), 0);
}

// A default extension is added only to a name without a dot, while a replacement cuts the name at
// its first dot: A.B.C becomes A.VX with its blank, not A.B.VX. The extension goes in as given,
// trailing blank included, and an empty name leaves just the dot and the extension.
TEST(Extensions, DefaultAndReplacedExtensions) {
  struct Case {
    const char* name;
    const char* extension;
    const char* with_default;
    const char* replaced;
  } cases[] = {
      {"SONG", "WAV", "SONG.WAV", "SONG.WAV"},
      {"SONG.PC8", "WAV", "SONG.PC8", "SONG.WAV"},
      {"A.B.C", "VX ", "A.B.C", "A.VX "},
      {"", "PVI", ".PVI", ".PVI"},
      {"DIR\\TAKE", "PHL", "DIR\\TAKE.PHL", "DIR\\TAKE.PHL"},
  };
  for (const Case& c : cases) {
    char out[40];
    add_default_extension(out, c.name, c.extension);
    EXPECT_STREQ(out, c.with_default) << c.name;
    replace_extension(out, c.name, c.extension);
    EXPECT_STREQ(out, c.replaced) << c.name;
  }
  char same[40] = "SONG";  // the file selector passes one buffer as both
  add_default_extension(same, same, "VX ");
  EXPECT_STREQ(same, "SONG.VX ");
  replace_extension(same, same, "WAV");
  EXPECT_STREQ(same, "SONG.WAV");
}

TEST_F(FileServicesTest, CurrentDirectoryAtTheRootAndBelow) {
  char dir[70];
  get_current_directory(dir);
  EXPECT_STREQ(dir, "A:\\");
  std::filesystem::create_directories(drive_a() / "SAMPLES" / "DRUMS");
  ASSERT_EQ(change_directory("SAMPLES\\DRUMS"), 0);
  get_current_directory(dir);
  // The result ends in a backslash below the root as well as at it, so a file name can be put
  // straight after it.
  EXPECT_STREQ(dir, "A:\\SAMPLES\\DRUMS\\");
  EXPECT_EQ(change_directory("NOWHERE"), 3);
}

TEST_F(FileServicesTest, FindFilesFillsTheArrayAndKeepsTheCallersDta) {
  // Twelve files against an array of ten: the count stops at the array's capacity, and only the
  // larger array further down gets them all.
  for (int i = 0; i < 12; ++i)
    write_host_file(std::string("F").append(std::to_string(i)).append(".WAV"), "x");
  uint8_t callers_dta[43];
  pc98::int21_set_dta(callers_dta);
  FileListEntry entries[10];
  EXPECT_EQ(find_files("*.*", 0x30, entries, 10), 10);
  // DOS searches write their record to the current DTA, so find_files needs one of its own and
  // must set the caller's address again before it returns.
  EXPECT_EQ(pc98::int21_get_dta(), callers_dta);
  EXPECT_STREQ(entries[0].name(), "F0.WAV");
  EXPECT_EQ(entries[0].attribute(), FileListEntry::kArchive);
  EXPECT_EQ(entries[0].size(), 1u);
  FileListEntry all[20];
  EXPECT_EQ(find_files("*.*", 0x30, all, 20), 12);
  EXPECT_EQ(find_files("*.NONE", 0x30, all, 20), 0);
}

// DOS counts memory in paragraphs of 16 bytes. The arena of 512 x 64 = 32768 paragraphs loses 4096
// to the first block, so the failing request reports 28672 in the variable that otherwise receives
// the segment.
TEST_F(FileServicesTest, AllocateReportsTheLargestBlockOnFailure) {
  uint16_t segment = 0;
  ASSERT_EQ(dos_allocate(4096, &segment), 0);
  EXPECT_EQ(segment, pc98::ConventionalMemory::kFirstSegment);
  EXPECT_EQ(dos_allocate(65535, &segment), 8);
  EXPECT_EQ(segment, 512 * 64 - 4096);
}

TEST_F(FileServicesTest, BreakHandlersIgnoreCtrlCAndFailCriticalErrors) {
  install_break_handlers();
  m().keyboard().type_byte(0x03);
  m().keyboard().type_byte('k');
  EXPECT_EQ(pc98::int21_input_no_echo(), 'k') << "Ctrl-C is ignored, the program goes on";
  m().dos().set_write_protected(0, true);
  disk_error_prompt_enabled = 0;
  uint16_t h;
  EXPECT_EQ(dos_create("X.VX", 0, &h), pc98::dos_error::kFailOnInt24);
}

TEST_F(FileServicesTest, DeleteAndRenameReportWithoutPrompt) {
  write_host_file("A.TMP", "a");
  EXPECT_EQ(dos_rename("A.TMP", "B.TMP"), 0);
  // The rename has taken the old name away, hence file not found; the order of these calls
  // matters.
  EXPECT_EQ(dos_delete("A.TMP"), 2);
  EXPECT_EQ(dos_delete("B.TMP"), 0);
  EXPECT_EQ(host().idles(), 0);
}

TEST_F(FileServicesTest, PromptCutsLongNamesAndStopsAtADollar) {
  std::string name = "A:\\" + std::string(100, 'N');
  host().then([](pc98::Machine& mm) {
    // 79 characters of the name from column 24: 57 on row 13, the rest wraps to row 14.
    EXPECT_EQ(std::string(mm.text_screen().row_ascii(12)),
              std::string(23, ' ') + "A:\\" + std::string(54, 'N'));
    EXPECT_EQ(std::string(mm.text_screen().row_ascii(13)), std::string(22, 'N'));
    mm.keyboard().press(pc98::key::kEsc, 0x1B);
  });
  EXPECT_EQ(disk_error_prompt(name.c_str(), 2), 0);
  // ESC is looked at before RETURN, so it is let go before the second prompt, which RETURN has to
  // answer.
  m().keyboard().release(pc98::key::kEsc);
  host().then([](pc98::Machine& mm) {
    EXPECT_STREQ(mm.text_screen().row_ascii(12), "                       AB");
    mm.keyboard().press(pc98::key::kReturn, 0x0D);
  });
  // The prompt returns 1 for a retry and 0 for giving up. The name ends before the dollar sign,
  // the end mark of DOS string output.
  EXPECT_EQ(disk_error_prompt("AB$CD", 3), 1);
}

}  // namespace
