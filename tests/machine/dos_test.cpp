// The DOS stand-in: names, drives, handles, errors and find first/next over host directories.
#include "machine/dos.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machine/bytes.hpp"
#include "machine/keyboard.hpp"
#include "support/program_test.hpp"

namespace {

using namespace pc98;

// The int21_ functions take no machine argument: they work on the current machine, the one m()
// returns here. Drive A is a host folder, so a test can change it through DOS and check it through
// read_host_file, or the other way round.
class DosTest : public quivar_test::ProgramTest {
 protected:
  // A refused open is recorded but does not stop the test, and the returned value is then the
  // error code from AX instead of a handle.
  uint16_t open_ok(const char* name, uint8_t mode = 0) {
    CarryResult r = int21_open(name, mode);
    EXPECT_FALSE(r.carry) << name << " error " << r.ax;
    return r.ax;
  }
  // Reads from the handle's present position to the end in pieces of up to 100 bytes. A read error
  // ends the loop just as end of file does, so a failing read shows up as text that is too short.
  // The handle stays open for the caller to close.
  std::string read_all(uint16_t h) {
    std::string out;
    uint8_t buf[100];
    for (;;) {
      CarryResult r = int21_read(h, buf, sizeof buf);
      if (r.carry || r.ax == 0) break;
      out.append(reinterpret_cast<char*>(buf), r.ax);
    }
    return out;
  }
  // Every name find first/next lists for a pattern.
  std::vector<std::string> listing(const char* pattern, uint16_t attributes,
                                   std::vector<uint8_t>* attrs = nullptr) {
    // 43 bytes is the full size of a DOS find record. DOS keeps pointing at this local buffer
    // after the return, so a test that calls int21_find_first itself must set its own DTA first.
    uint8_t dta[43];
    int21_set_dta(dta);
    std::vector<std::string> names;
    // Find next overwrites the same record, so the name and attribute are copied out before the
    // loop steps on.
    for (CarryResult r = int21_find_first(pattern, attributes); !r.carry; r = int21_find_next()) {
      names.push_back(reinterpret_cast<char*>(dta + find_record::kName));
      if (attrs) attrs->push_back(dta[find_record::kAttribute]);
    }
    return names;
  }
};

// Case is ignored in both directions: an upper-case DOS file is opened by a lower-case name with a
// drive, and a lower-case host file by an upper-case name.
TEST_F(DosTest, CreateWriteReadBackWithCaseInsensitiveNames) {
  CarryResult c = int21_create("SONG.VX", 0);
  ASSERT_FALSE(c.carry);
  const uint8_t data[] = "hello";
  // The array holds six bytes with its closing zero. The count of 5 keeps that zero out of the
  // file.
  EXPECT_EQ(int21_write(c.ax, data, 5).ax, 5);
  EXPECT_FALSE(int21_close(c.ax).carry);
  EXPECT_EQ(read_host_file("SONG.VX"), "hello");
  uint16_t h = open_ok("a:\\song.vx");
  EXPECT_EQ(read_all(h), "hello");
  int21_close(h);
  write_host_file("lower.wav", "x");
  h = open_ok("LOWER.WAV");
  EXPECT_EQ(read_all(h), "x");
  int21_close(h);
}

TEST_F(DosTest, ErrorCodes) {
  write_host_file("SUB/FILE.TXT", "1");
  std::filesystem::create_directory(drive_a() / "EMPTY");
  // The error depends on which part of the name fails. A missing last part is "file not found",
  // while a missing directory, a file used as a directory or an unmapped drive is "path not
  // found". An existing directory opened as a file is "access denied".
  struct Case {
    const char* name;
    uint16_t error;
  } cases[] = {
      {"MISSING.TXT", dos_error::kFileNotFound},      {"NODIR\\FILE.TXT", dos_error::kPathNotFound},
      {"SUB\\FILE.TXT\\X", dos_error::kPathNotFound}, {"EMPTY", dos_error::kAccessDenied},
      {"Q:\\FILE.TXT", dos_error::kPathNotFound},     {"BAD*.TXT", dos_error::kFileNotFound},
  };
  for (const Case& c : cases) {
    CarryResult r = int21_open(c.name, 0);
    EXPECT_TRUE(r.carry) << c.name;
    EXPECT_EQ(r.ax, c.error) << c.name;
  }
  EXPECT_EQ(int21_close(77).ax, dos_error::kInvalidHandle);
  // A null buffer with a count of zero still has to report the bad handle: the handle is judged
  // before there is anything to transfer.
  EXPECT_EQ(int21_read(9, nullptr, 0).ax, dos_error::kInvalidHandle);
  EXPECT_EQ(int21_delete("MISSING.TXT").ax, dos_error::kFileNotFound);
  EXPECT_EQ(int21_delete("EMPTY").ax, dos_error::kAccessDenied);
}

TEST_F(DosTest, ReadOnlyFilesRefuseWrites) {
  write_host_file("RO.TXT", "r");
  ::chmod((drive_a() / "RO.TXT").c_str(), 0444);
  std::vector<uint8_t> attrs;
  listing("RO.TXT", 0, &attrs);
  ASSERT_EQ(attrs.size(), 1u);
  EXPECT_EQ(attrs[0], dos_attr::kArchive | dos_attr::kReadOnly);
  // Mode 1 asks for writing only. Create and delete on the next lines are refused for the same
  // attribute, although neither opens the file through a mode.
  EXPECT_EQ(int21_open("RO.TXT", 1).ax, dos_error::kAccessDenied);
  EXPECT_EQ(int21_create("RO.TXT", 0).ax, dos_error::kAccessDenied);
  EXPECT_EQ(int21_delete("RO.TXT").ax, dos_error::kAccessDenied);
}

TEST_F(DosTest, DotDotNeverLeavesTheDriveRoot) {
  std::filesystem::create_directory(drive_a() / "SUB");
  write_host_file("TOP.TXT", "top");
  ASSERT_FALSE(int21_change_directory("SUB").carry);
  // From SUB the first ".." reaches the root and the other two stay there, so the name comes down
  // to \TOP.TXT.
  uint16_t h = open_ok("..\\..\\..\\TOP.TXT");
  EXPECT_EQ(read_all(h), "top");
  int21_close(h);
  ASSERT_FALSE(int21_change_directory("\\..\\..").carry);
  char dir[64];
  // Drive number 0 stands for the current drive in this call, and 1 for A:.
  int21_get_current_directory(0, dir);
  EXPECT_STREQ(dir, "");
  // Nothing outside the drive's directory is reachable.
  EXPECT_TRUE(int21_open("..\\..\\etc\\passwd", 0).carry);
}

TEST_F(DosTest, SlashSeparatesAndCurrentDirectoryIsPerDrive) {
  write_host_file("a/b/deep.txt", "d");
  ASSERT_FALSE(int21_change_directory("A/B").carry);
  char dir[64];
  // Here 1 names A: directly. The host folders are lower case, but the path comes back in upper
  // case with backslashes and without a leading one.
  int21_get_current_directory(1, dir);
  EXPECT_STREQ(dir, "A\\B");
  // A name without a path is looked up in the current directory, so this finds a/b/deep.txt.
  uint16_t h = open_ok("DEEP.TXT");
  int21_close(h);
  // Drives count from 1 in this call, so 3 is C:, which has no folder behind it in this test.
  EXPECT_EQ(int21_get_current_directory(3, dir).ax, dos_error::kInvalidDrive);
  EXPECT_TRUE(int21_change_directory("A\\NOPE").carry);
  // Selecting counts from 0, unlike the calls above, so 5 is F:. The result is the number of
  // logical drives whether or not the selection worked, so only the current drive tells if it did.
  EXPECT_EQ(int21_select_drive(5), Dos::kLogicalDrives);
  EXPECT_EQ(int21_current_drive(), 0) << "an unmapped drive is not selected";
}

// An alias is made from the first six characters without blanks, in upper case, then "~" and a
// number. "My Long Recording" and "My Long Remix" both shorten to MYLONG, and "Rec" sorts before
// "Rem", so they get ~1 and ~2.
TEST_F(DosTest, LongHostNamesGetStableAliasesAndOpenWhole) {
  write_host_file("My Long Recording.wav", "L1");
  write_host_file("My Long Remix.wav", "L2");
  write_host_file("short.pc8", "S");
  // 0x30 is the directory bit 0x10 together with the archive bit 0x20.
  auto names = listing("*.*", 0x30);
  std::set<std::string> set(names.begin(), names.end());
  EXPECT_TRUE(set.count("SHORT.PC8"));
  EXPECT_TRUE(set.count("MYLONG~1.WAV"));
  EXPECT_TRUE(set.count("MYLONG~2.WAV"));
  // Stable: a file that sorts first, added later, takes no alias away.
  write_host_file("My Long Aria.wav", "L0");
  // "Aria" sorts before both older names, yet it gets the next free number. Renumbering would make
  // a name the program already holds open a different recording.
  auto again = listing("*.*", 0x30);
  std::set<std::string> set2(again.begin(), again.end());
  EXPECT_TRUE(set2.count("MYLONG~3.WAV"));
  uint16_t h = open_ok("MYLONG~1.WAV");
  EXPECT_EQ(read_all(h), "L1");
  int21_close(h);
  // The long name works next to its alias, and the open after this one shows that its case does
  // not matter either.
  h = open_ok("My Long Remix.wav");
  EXPECT_EQ(read_all(h), "L2");
  int21_close(h);
  h = open_ok("MY LONG ARIA.WAV");
  EXPECT_EQ(read_all(h), "L0");
  int21_close(h);
}

TEST_F(DosTest, JapaneseHostNamesAppearInShiftJis) {
  // The host name is UTF-8 with three bytes a character, while DOS sees two bytes a character.
  // That makes six bytes before the dot, which fits in eight, so no alias is needed.
  write_host_file("\xe3\x83\x86\xe3\x82\xb9\xe3\x83\x88.wav", "J");  // テスト.wav
  auto names = listing("*.WAV", 0);
  ASSERT_EQ(names.size(), 1u);
  // The second bytes 0x65 and 0x67 are also the codes of "e" and "g". Upper-casing byte by byte
  // would turn them into 0x45 and 0x47 and so name other characters; only the single-byte ".wav"
  // may change.
  EXPECT_EQ(names[0], "\x83\x65\x83\x58\x83\x67.WAV") << "trail bytes stay as they are";
  uint16_t h = open_ok(names[0].c_str());
  EXPECT_EQ(read_all(h), "J");
  int21_close(h);
}

TEST_F(DosTest, FindFirstNextFiltersByAttributesAndPattern) {
  write_host_file("A.WAV", "1");
  write_host_file("B.WAV", "22");
  write_host_file("C.VX", "333");
  write_host_file("NOEXT", "4");
  std::filesystem::create_directory(drive_a() / "DIR");
  write_host_file("DIR/IN.WAV", "5");
  // DIR/IN.WAV matches the pattern but is not listed, because a search stays in the one directory
  // it names.
  EXPECT_EQ(listing("*.WAV", 0), (std::vector<std::string>{"A.WAV", "B.WAV"}));
  // The "?" stands for one character at most, so the five letters of NOEXT do not fit, while ".*"
  // accepts whatever extension there is.
  EXPECT_EQ(listing("?.*", 0), (std::vector<std::string>{"A.WAV", "B.WAV", "C.VX"}));
  EXPECT_EQ(listing("*", 0), (std::vector<std::string>{"NOEXT"})) << "no dot: only names without extension";
  std::vector<uint8_t> attrs;
  auto all = listing("*.*", 0x30, &attrs);
  EXPECT_EQ(all, (std::vector<std::string>{"A.WAV", "B.WAV", "C.VX", "DIR", "NOEXT"}));
  // The attributes were collected in step with the names, so index 3 is DIR in the sorted list
  // above.
  EXPECT_EQ(attrs[3], dos_attr::kDirectory);
  EXPECT_EQ(attrs[0], dos_attr::kArchive);
  // The four are A.WAV, B.WAV, C.VX and NOEXT: "*.*" also matches a name without an extension.
  EXPECT_EQ(listing("*.*", 0).size(), 4u) << "directories only when asked for";
  // Below the root, "." and ".." come first.
  EXPECT_EQ(listing("DIR\\*.*", 0x30), (std::vector<std::string>{".", "..", "IN.WAV"}));
  uint8_t dta[43];
  int21_set_dta(dta);
  // A search that finds nothing in an existing directory says "no more files", even on the first
  // call. A missing directory is a different error, checked on the next line.
  EXPECT_EQ(int21_find_first("*.XYZ", 0).ax, dos_error::kNoMoreFiles);
  EXPECT_EQ(int21_find_first("NODIR\\*.*", 0).ax, dos_error::kPathNotFound);
}

TEST_F(DosTest, FindRecordCarriesSizeAndDate) {
  // 70000 does not fit in 16 bits. If only the low word of the size were filled in, the record
  // would read 70000 - 65536 = 4464.
  write_host_file("SIZE.BIN", std::string(70000, 'z'));
  uint8_t dta[43];
  int21_set_dta(dta);
  ASSERT_FALSE(int21_find_first("SIZE.BIN", 0).carry);
  EXPECT_EQ(get_le32(dta + find_record::kFileSize), 70000u);
  // The top seven bits of a DOS date count the years from 1980, so a value above 40 means 2021 or
  // later.
  EXPECT_GT(get_le16(dta + find_record::kDate) >> 9, 40) << "a year after 2020";
}

TEST_F(DosTest, SeekReportsThePositionAndZeroByteWriteTruncates) {
  CarryResult c = int21_create("T.BIN", 0);
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  int21_write(c.ax, data, 10);
  // Method 2 counts from the end, and DX:AX returns the new position from the start: 10 for this
  // ten-byte file.
  SeekResult end = int21_seek(c.ax, 2, 0);
  EXPECT_EQ(end.ax, 10);
  EXPECT_EQ(end.dx, 0);
  // The offset is passed as 0xFFFFFFFC. Taken as signed it gives 10 - 4 = 6; taken as unsigned it
  // would lie far past the end.
  SeekResult back = int21_seek(c.ax, 2, uint32_t(-4));
  EXPECT_EQ(back.ax, 6) << "an offset from the end is signed";
  // A write of zero bytes sets the end of the file to the current position, so the bytes from 6 on
  // are dropped.
  int21_write(c.ax, data, 0);
  int21_close(c.ax);
  EXPECT_EQ(read_host_file("T.BIN")->size(), 6u);
  EXPECT_TRUE(int21_seek(40, 0, 0).carry);
}

TEST_F(DosTest, FullDriveGivesAShortWrite) {
  // The drive accepts 60 more bytes. A full disk is not an error to DOS: carry stays clear and AX
  // holds what fitted, first 60 of 100 and then 0 of 1. A caller has to compare AX with its count.
  m().dos().limit_drive_writes(0, 60);
  CarryResult c = int21_create("FULL.BIN", 0);
  uint8_t data[100] = {};
  CarryResult w = int21_write(c.ax, data, 100);
  EXPECT_FALSE(w.carry);
  EXPECT_EQ(w.ax, 60);
  EXPECT_EQ(int21_write(c.ax, data, 1).ax, 0);
  int21_close(c.ax);
}

TEST_F(DosTest, RenameMovesWithinADriveOnly) {
  write_host_file("OLD.TXT", "o");
  write_host_file("TAKEN.TXT", "t");
  EXPECT_FALSE(int21_rename("OLD.TXT", "NEW.TXT").carry);
  EXPECT_EQ(read_host_file("NEW.TXT"), "o");
  EXPECT_FALSE(read_host_file("OLD.TXT").has_value());
  // A rename never replaces an existing file, so a program must delete or move the target first.
  EXPECT_EQ(int21_rename("NEW.TXT", "TAKEN.TXT").ax, dos_error::kAccessDenied);
  EXPECT_EQ(int21_rename("GONE.TXT", "X.TXT").ax, dos_error::kFileNotFound);
}

TEST_F(DosTest, WriteProtectedDriveRaisesACriticalErrorThatFailsTheCall) {
  write_host_file("KEEP.TXT", "k");
  m().dos().set_write_protected(0, true);
  int calls = 0;
  // DOS calls this handler when a disk operation fails and takes its answer from AL. DI holds the
  // kind of fault, bit 0 of AH is set for a write, and answer 3 fails the call.
  m().set_vector(0x24, m().cpu().install([&](Registers& r) {
    ++calls;
    EXPECT_EQ(r.di, 0) << "write protect";
    EXPECT_EQ(r.ah() & 1, 1) << "while writing";
    r.set_al(3);
  }));
  EXPECT_EQ(int21_create("NEW.TXT", 0).ax, dos_error::kFailOnInt24);
  EXPECT_EQ(int21_delete("KEEP.TXT").ax, dos_error::kFailOnInt24);
  // One call of the handler for each refused change: after the answer "fail", DOS does not ask
  // again.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(read_host_file("KEEP.TXT"), "k");
  uint16_t h = open_ok("KEEP.TXT");  // reading is fine
  int21_close(h);
}

// A handler that keeps answering "retry" to a write-protected drive gets the call failed in
// the end, like every other change to the drive: the write never happens.
TEST_F(DosTest, EndlessRetriesOnAWriteProtectedDriveFailTheWrite) {
  // The file is created before the protection goes on, so the handle is good and it is the write
  // itself that fails.
  CarryResult c = int21_create("OPEN.TXT", 0);
  ASSERT_FALSE(c.carry);
  m().dos().set_write_protected(0, true);
  int calls = 0;
  m().set_vector(0x24, m().cpu().install([&](Registers& r) {
    ++calls;
    r.set_al(1);  // retry
  }));
  const uint8_t data[] = "lost?";
  CarryResult w = int21_write(c.ax, data, 5);
  EXPECT_TRUE(w.carry);
  EXPECT_EQ(w.ax, dos_error::kFailOnInt24);
  // The handler must have been asked again at least once, but the exact number of retries is left
  // open.
  EXPECT_GT(calls, 1);
  EXPECT_EQ(int21_create("OTHER.TXT", 0).ax, dos_error::kFailOnInt24);
  // Protection comes off before the close, so a write that DOS had merely held back would now
  // reach the file and show in the check below.
  m().dos().set_write_protected(0, false);
  int21_close(c.ax);
  EXPECT_EQ(read_host_file("OPEN.TXT"), "");
}

// The same file is opened over and over, and each open takes a handle of its own until none is
// left.
TEST_F(DosTest, TooManyOpenFiles) {
  write_host_file("F.TXT", "f");
  std::vector<uint16_t> handles;
  for (;;) {
    CarryResult r = int21_open("F.TXT", 0);
    if (r.carry) {
      EXPECT_EQ(r.ax, dos_error::kTooManyOpenFiles);
      break;
    }
    handles.push_back(r.ax);
  }
  // Five handles are taken from the start, as DOS gives every program its standard devices. They
  // are not part of open_file_count, which is back to 0 after the loop.
  EXPECT_EQ(handles.size(), size_t(Dos::kMaxHandles - 5));
  for (uint16_t h : handles) int21_close(h);
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

TEST_F(DosTest, ConsoleInputWithoutEchoAndCtrlC) {
  // Ctrl-C is typed first, so the waiting call meets it before the "x".
  host().then([](Machine& mm) {
    mm.keyboard().type_byte(0x03);
    mm.keyboard().type_byte('x');
  });
  // DOS's own Ctrl-C handler ends the program.
  EXPECT_EQ(run_until_exit([] { int21_input_no_echo(); }), 0);
  // The "x" behind the Ctrl-C is still waiting after the program ended, so ending it does not
  // empty the keyboard.
  EXPECT_EQ(int21_input_no_echo(), 'x');
  // A program handler that returns ignores the key.
  int breaks = 0;
  // When this handler returns, the input call goes on waiting. It therefore returns "y" and not
  // the code 0x03.
  m().set_vector(0x23, m().cpu().install([&](Registers&) { ++breaks; }));
  m().keyboard().type_byte(0x03);
  m().keyboard().type_byte('y');
  EXPECT_EQ(int21_input_no_echo(), 'y');
  EXPECT_EQ(breaks, 1);
  EXPECT_EQ(terminal(), "") << "no echo";
}

TEST_F(DosTest, PrintStringStopsAtTheDollar) {
  int21_print_string("ok$not this");
  EXPECT_EQ(terminal(), "ok");
}

}  // namespace

namespace {

using namespace pc98;

class DosNamesTest : public quivar_test::ProgramTest {};

TEST_F(DosNamesTest, BlanksThatPadANameAreNotPartOfIt) {
  write_host_file("SONG.VX", "v");
  // Blanks are dropped after the extension, before the dot and in any number, together with the
  // usual change of case.
  for (const char* name : {"SONG.VX ", "SONG .VX", "song.vx   "}) {
    CarryResult r = int21_open(name, 0);
    EXPECT_FALSE(r.carry) << "'" << name << "'";
    int21_close(r.ax);
  }
  CarryResult c = int21_create("NEW.VX ", 0);
  ASSERT_FALSE(c.carry);
  int21_close(c.ax);
  EXPECT_TRUE(read_host_file("NEW.VX").has_value()) << "created without the blank";
  // "two words" has nine characters and so is not an 8.3 name. The blank inside it belongs to the
  // name and must survive the trimming.
  write_host_file("two words.wav", "w");
  CarryResult w = int21_open("two words.wav", 0);
  EXPECT_FALSE(w.carry) << "a long name keeps its blanks";
  int21_close(w.ax);
}

TEST_F(DosNamesTest, ListingsFollowChangesFromDosAndFromOutside) {
  write_host_file("A.TXT", "a");
  // The open has to fail: carry == false must not hold. It also makes DOS look for B.TXT before
  // the file exists, so the next open shows that this miss is not remembered.
  EXPECT_FALSE(int21_open("B.TXT", 0).carry == false);
  write_host_file("B.TXT", "b");  // another program adds a file
  CarryResult r = int21_open("B.TXT", 0);
  EXPECT_FALSE(r.carry);
  int21_close(r.ax);
  EXPECT_FALSE(int21_rename("A.TXT", "C.TXT").carry);
  EXPECT_TRUE(int21_open("A.TXT", 0).carry);
  r = int21_open("C.TXT", 0);
  EXPECT_FALSE(r.carry);
  int21_close(r.ax);
  EXPECT_FALSE(int21_delete("C.TXT").carry);
  EXPECT_EQ(int21_open("C.TXT", 0).ax, dos_error::kFileNotFound);
}

}  // namespace

namespace {

using namespace pc98;

class DosConfinementTest : public quivar_test::ProgramTest {};

// 2Fh can never be the second byte of a character, so a lead byte before a '/' is a broken
// character and the '/' a separator in the host's eyes: a new name holding one must not
// make a file anywhere but in the directory the path names.
TEST_F(DosConfinementTest, ABrokenCharacterNeverSmugglesASeparatorIntoANewName) {
  const std::string replacement = "\xEF\xBF\xBD";  // what a lone lead byte converts to
  // This folder is the bait. If the lone lead byte were converted first and the "/" then read as a
  // separator, the new file would land in here, so its staying empty is the proof.
  std::filesystem::create_directory(drive_a() / replacement);
  struct Case {
    const char* name;
    const char* host_file;  // what the call must not make
  } cases[] = {
      {"\x81/X.TXT", "X.TXT"},
      {"\x81/..\x81/X.TXT", "X.TXT"},
  };
  for (const Case& c : cases) {
    CarryResult r = int21_create(c.name, 0);
    if (!r.carry) int21_close(r.ax);
    EXPECT_TRUE(r.carry) << c.name;
    EXPECT_FALSE(std::filesystem::exists(drive_a() / replacement / c.host_file)) << c.name;
    EXPECT_EQ(m().dos().host_path_of(c.name), "") << c.name;
  }
  write_host_file("OLD.TXT", "o");
  EXPECT_TRUE(int21_rename("OLD.TXT", "\x81/NEW.TXT").carry);
  EXPECT_EQ(read_host_file("OLD.TXT"), "o");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(drive_a() / replacement),
                          std::filesystem::directory_iterator()),
            0);
}

}  // namespace

namespace {

using namespace pc98;
namespace fs = std::filesystem;

// Host names that differ in case only, or that shorten to the same 8.3 name, still give
// every DOS name exactly one host file, and every change through a DOS name reaches that
// file alone and keeps its host name.
class DosOneNameOneFileTest : public quivar_test::ProgramTest {
 protected:
  // Each file's text includes its own host name, so a read shows which file answered. SONG.VX and
  // song.vx must be two files, which needs a host folder that tells case apart.
  void SetUp() override {
    ProgramTest::SetUp();
    for (const auto& [host, dos] : kFiles) write_host_file(host, "old " + std::string(host));
  }
  // Reads the folder straight from the host, so a wrong host name made by DOS cannot hide behind
  // DOS's own listing.
  std::set<std::string> host_files() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(drive_a())) out.insert(e.path().filename().string());
    return out;
  }
  std::set<std::string> dos_names() {
    uint8_t dta[43];
    int21_set_dta(dta);
    std::set<std::string> out;
    for (CarryResult r = int21_find_first("*.*", 0); !r.carry; r = int21_find_next())
      out.insert(reinterpret_cast<char*>(dta + find_record::kName));
    return out;
  }
  // An empty result means that the open failed, which keeps a missing file apart from one with no
  // bytes in it.
  std::optional<std::string> read_dos(const char* name) {
    CarryResult r = int21_open(name, 0);
    if (r.carry) return std::nullopt;
    std::string out;
    uint8_t buf[64];
    for (CarryResult n; !(n = int21_read(r.ax, buf, sizeof buf)).carry && n.ax != 0;)
      out.append(reinterpret_cast<char*>(buf), n.ax);
    int21_close(r.ax);
    return out;
  }
  // A failed create ends this helper but not the calling test. The text goes out in one write, so
  // it has to stay below 64 KiB.
  void write_dos(const char* name, const std::string& text) {
    CarryResult c = int21_create(name, 0);
    ASSERT_FALSE(c.carry) << name;
    int21_write(c.ax, reinterpret_cast<const uint8_t*>(text.data()), uint16_t(text.size()));
    int21_close(c.ax);
  }
  // Host name and the DOS name it has: the first in byte order keeps the plain name.
  static constexpr std::pair<const char*, const char*> kFiles[] = {
      {"IMPORT~1.WAV", "IMPORT~1.WAV"},
      {"Important Take.wav", "IMPORT~2.WAV"},
      {"SONG.VX", "SONG.VX"},
      {"song.vx", "SONG~1.VX"},
  };
};

TEST_F(DosOneNameOneFileTest, EachDosNameReadsAndRewritesItsOwnFile) {
  EXPECT_EQ(dos_names(), (std::set<std::string>{"IMPORT~1.WAV", "IMPORT~2.WAV", "SONG.VX", "SONG~1.VX"}));
  // The set taken before the rewrites is the reference. If creating through IMPORT~2.WAV made a
  // file of that name instead of cutting "Important Take.wav", the set would grow.
  const std::set<std::string> hosts = host_files();
  for (const auto& [host, dos] : kFiles) {
    EXPECT_EQ(read_dos(dos), "old " + std::string(host)) << dos;
    EXPECT_EQ(m().dos().host_path_of(dos), (drive_a() / host).string()) << dos;
  }
  for (const auto& [host, dos] : kFiles) {
    write_dos(dos, std::string("new ") + dos);
    EXPECT_EQ(host_files(), hosts) << "rewriting " << dos << " keeps every host name";
  }
  // Checked after all the rewrites, so a later write that hit the wrong file would be seen as
  // well.
  for (const auto& [host, dos] : kFiles) EXPECT_EQ(read_host_file(host), std::string("new ") + dos) << host;
}

// What a safe save does: the old file goes aside, the new one takes its DOS name.
TEST_F(DosOneNameOneFileTest, AFileSetAsideAndReplacedKeepsItsHostName) {
  const std::set<std::string> hosts = host_files();
  for (const auto& [host, dos] : kFiles) {
    // The new text is complete under a temporary name before the old file is touched.
    write_dos("~NEW.TMP", std::string("saved ") + dos);
    ASSERT_FALSE(int21_rename(dos, "~OLD.TMP").carry) << dos;
    // With SONG.VX moved away, song.vx is still there and differs only in case. The free name must
    // not slide over to it.
    EXPECT_EQ(read_dos(dos), std::nullopt) << dos << " names no other file while its own is away";
    // DOS remembers which host name belonged to the DOS name, so a file renamed to IMPORT~2.WAV
    // becomes "Important Take.wav" on the host again.
    ASSERT_FALSE(int21_rename("~NEW.TMP", dos).carry) << dos;
    ASSERT_FALSE(int21_delete("~OLD.TMP").carry) << dos;
    EXPECT_EQ(host_files(), hosts) << dos;
    EXPECT_EQ(read_host_file(host), std::string("saved ") + dos) << host;
  }
  EXPECT_EQ(dos_names(), (std::set<std::string>{"IMPORT~1.WAV", "IMPORT~2.WAV", "SONG.VX", "SONG~1.VX"}));
}

TEST_F(DosOneNameOneFileTest, DeletingThroughADosNameRemovesThatFileOnly) {
  std::set<std::string> left = host_files();
  for (const auto& [host, dos] : kFiles) {
    ASSERT_FALSE(int21_delete(dos).carry) << dos;
    left.erase(host);
    EXPECT_EQ(host_files(), left) << dos;
    // The second delete must find nothing. After SONG.VX is gone, a looser match would take
    // song.vx with it.
    EXPECT_EQ(int21_delete(dos).ax, dos_error::kFileNotFound) << dos << " reaches no other file";
  }
  // A new file through a name that was a host file's is that host file again.
  write_dos("SONG~1.VX", "back");
  EXPECT_EQ(read_host_file("song.vx"), "back");
}

TEST_F(DosOneNameOneFileTest, NamesStayWithTheirFilesWhenOthersAppear) {
  write_host_file("take.pc8", "t");
  // This first read gives the plain name to take.pc8. Without it, the two files would be named
  // together and the upper-case one would sort first.
  EXPECT_EQ(read_dos("TAKE.PC8"), "t");
  write_host_file("TAKE.PC8", "T");  // another program adds a name that sorts first
  EXPECT_EQ(read_dos("TAKE.PC8"), "t") << "the plain name stays with the file that had it";
  EXPECT_EQ(read_dos("TAKE~1.PC8"), "T");
}

TEST_F(DosOneNameOneFileTest, ALongNameGivenWholeIsItsOwnFileOrAnUnambiguousCase) {
  write_host_file("Two Words.wav", "a");
  write_host_file("TWO WORDS.wav", "b");
  write_host_file("Only One.wav", "c");
  // An exact match with a host name wins, even though another file differs from it in case only.
  EXPECT_EQ(read_dos("Two Words.wav"), "a");
  EXPECT_EQ(read_dos("TWO WORDS.wav"), "b");
  EXPECT_EQ(read_dos("two words.wav"), std::nullopt) << "two files fit: neither is meant";
  // No host file is spelled this way, but just one fits when case is ignored, so the name is
  // clear.
  EXPECT_EQ(read_dos("ONLY ONE.WAV"), "c");
  EXPECT_EQ(m().dos().dos_name_for_host(0, "song.vx"), "SONG~1.VX");
  EXPECT_EQ(m().dos().dos_name_for_host(0, "New.wav"), "New.wav") << "a new file is named as it will be made";
  // These could not lead back to one file: a backslash separates, a blank before the dot is
  // dropped, "*" and "?" are wildcards, and "Song.vx" fits both SONG.VX and song.vx without being
  // either.
  for (const char* refused : {"x\\z.wav", "a .wav", "a*.wav", "q?.wav", "Song.vx"})
    EXPECT_EQ(m().dos().dos_name_for_host(0, refused), "") << refused;
}

// Creating files keeps the drive's listing instead of reading the folder again each time.
TEST_F(DosOneNameOneFileTest, CreatingManyFilesReadsTheFolderOnce) {
  // This read makes DOS take its listing before the counter is noted, so the loop is measured
  // alone.
  EXPECT_EQ(read_dos("SONG.VX"), "old SONG.VX");
  uint64_t before = m().dos().directory_reads();
  for (int i = 0; i < 300; ++i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'T');
    name += ".TMP";
    write_dos(name.c_str(), "x");
    ASSERT_EQ(read_dos(name.c_str()), "x");
  }
  // 300 files are created and read back, and two more folder reads are allowed in all. The 304
  // names below are these 300 and the four from SetUp.
  EXPECT_LE(m().dos().directory_reads() - before, 2u);
  EXPECT_EQ(dos_names().size(), 304u);
}

class DosRetryTest : public quivar_test::ProgramTest {};

// A handler that answers "retry" to every failed transfer gets the call failed in the end.
TEST_F(DosRetryTest, EndlessRetriesOfABrokenDiskFailTheCall) {
  write_host_file("DATA.BIN", "abc");
  // Mode 2 opens for reading and writing, so the one handle serves both failing transfers.
  CarryResult h = int21_open("DATA.BIN", 2);
  ASSERT_FALSE(h.carry);
  int calls = 0;
  // 0xFF is neither of the expected fault codes, so a handler that never ran cannot pass the
  // check.
  uint8_t kind = 0xFF;
  m().set_vector(0x24, m().cpu().install([&](Registers& r) {
    ++calls;
    kind = uint8_t(r.di);
    r.set_al(1);  // retry
  }));
  m().dos().set_host_io_failing(0, true);
  uint8_t buf[3];
  CarryResult rd = int21_read(h.ax, buf, 3);
  EXPECT_TRUE(rd.carry);
  EXPECT_EQ(rd.ax, dos_error::kFailOnInt24);
  EXPECT_GT(calls, 1);
  EXPECT_EQ(kind, 0x0B) << "read fault";
  // Starting again from zero makes the write prove its own retries.
  calls = 0;
  CarryResult wr = int21_write(h.ax, buf, 3);
  EXPECT_TRUE(wr.carry);
  EXPECT_EQ(wr.ax, dos_error::kFailOnInt24);
  EXPECT_GT(calls, 1);
  EXPECT_EQ(kind, 0x0A) << "write fault";
  m().dos().set_host_io_failing(0, false);
  // Getting 3 bytes also shows that neither failed transfer moved the position away from the
  // start.
  EXPECT_EQ(int21_read(h.ax, buf, 3).ax, 3) << "the disk works again";
  int21_close(h.ax);
}

class DosHugeFileTest : public quivar_test::ProgramTest {};

// DOS positions are 32 bits: a host file of 4 GiB or more has an end DOS cannot report.
TEST_F(DosHugeFileTest, TheEndOfAFileOfFourGibOrMoreIsASeekError) {
  write_host_file("HUGE.PC8", "");
  // The end lies at 2^32 + 100. Cut to 32 bits it would be reported as 100, a believable but wrong
  // position, hence the error.
  fs::resize_file(drive_a() / "HUGE.PC8", (uint64_t(1) << 32) + 100);  // sparse
  CarryResult h = int21_open("HUGE.PC8", 0);
  ASSERT_FALSE(h.carry);
  SeekResult end = int21_seek(h.ax, 2, 0);
  EXPECT_TRUE(end.carry);
  EXPECT_EQ(end.ax, dos_error::kSeekError);
  // Moving by 0 from the current position is the way to ask DOS where the handle stands.
  SeekResult here = int21_seek(h.ax, 1, 0);
  EXPECT_FALSE(here.carry);
  EXPECT_EQ(here.ax, 0) << "a failed seek leaves the position";
  // The largest position that fits in 32 bits is still allowed in the same file, so the limit is
  // the position and not the file's size.
  SeekResult last = int21_seek(h.ax, 0, 0xFFFFFFFF);
  EXPECT_FALSE(last.carry);
  EXPECT_EQ(last.dx, 0xFFFF);
  int21_close(h.ax);
}

}  // namespace
