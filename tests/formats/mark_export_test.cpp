/*
 * Checks the text that the mark export adds to MARKADRS.TXT, from single numbers up to the
 * finished file. The plain tests call the digit and line builders on local buffers, while the
 * fixture tests set the file name and the marks, run the export and read the file back. The first
 * export writes a heading of 54 bytes and a line of 60, which makes 114, and the next adds a line
 * for 174.
 */
#include "formats/mark_export.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "formats/commands/mark_export_command.hpp"
#include "support/store_fixture.hpp"

namespace {

using quivar_test::StoreTest;

// Digits that do not fit are dropped from the left: 74565 is 12345h, and four digits of it are
// 2345. In the same way 100000000 becomes eight zeros.
TEST(FixedDigits, LowestDigitsWithLeadingZeros) {
  struct Case {
    int32_t value;
    int count, base;
    const char* text;
  } cases[] = {{123456, 8, 10, "00123456"}, {123456, 7, 16, "001E240"},     {74565, 4, 16, "2345"},
               {0, 3, 10, "000"},           {100000000, 8, 10, "00000000"}, {255, 2, 16, "FF"}};
  for (const Case& c : cases) {
    char buffer[12];
    // The filler shows whether anything was written past the requested digits.
    std::memset(buffer, '#', sizeof buffer);
    format_fixed_digits(buffer, c.value, c.count, c.base);
    EXPECT_EQ(std::string(buffer, size_t(c.count)), c.text) << c.value;
    EXPECT_EQ(buffer[c.count], '#');  // no terminator
  }
}

// The name field holds 12 bytes: a double-byte character that would not fit whole is left
// out, so the text stays Shift-JIS.
TEST(MarkLine, NameFieldNeverSplitsADoubleByteCharacter) {
  struct Case {
    const char* name;
    std::string field;
  } cases[] = {{"A:\\ABCDEFGH\x83\x41.WAV", "A:\\ABCDEFGH "},
               {"A:\\ABCDEFG\x83\x41.WAV", "A:\\ABCDEFG\x83\x41"},
               {"\x95\x5C\x95\x5C\x95\x5C\x95\x5C\x95\x5C\x95\x5C.VX",
                "\x95\x5C\x95\x5C\x95\x5C\x95\x5C\x95\x5C\x95\x5C"},
               {"SONG.VX", "SONG.VX     "}};
  for (const Case& c : cases) {
    char line[kMarkLineBytes];
    build_mark_line(line, c.name, 1, 2);
    // The first name has 11 single bytes before the double-byte character, which would need bytes
    // 12 and 13, so a space takes the last place. With 10 bytes before it the character just fits.
    // Four spaces then separate the field from the numbers.
    EXPECT_EQ(std::string(line, 16), c.field + "    ") << c.name;
    EXPECT_EQ(std::string(line + 16, 44), "00000001(0000001H)      00000002(0000002H)\r\n");
  }
}

class MarkExportTest : public StoreTest {};

TEST_F(MarkExportTest, SongExampleLineAndTheHeading) {
  std::strcpy(current_file_name, "SONG.VX");
  marks.loop_start = 1000;
  marks.loop_end = 123456;
  export_mark_addresses();
  auto file = read_host_file("MARKADRS.TXT");
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 114u);
  EXPECT_EQ(file->substr(0, 54), "ファイル名      開始アドレス            終了アドレス\r\n");
  EXPECT_EQ(file->substr(54), "SONG.VX" + std::string(9, ' ') + "00001000(00003E8H)" + std::string(6, ' ') +
                                  "00123456(001E240H)\r\n");
  // This value has nine digits, so the line shows just the last eight, 00000005.
  marks.loop_start = 100000000 + 5;
  std::strcpy(current_file_name, "A:\\VERYLONGNAME.WAV");
  export_mark_addresses();
  file = read_host_file("MARKADRS.TXT");
  ASSERT_EQ(file->size(), 174u);
  EXPECT_EQ(file->substr(114, 24), "A:\\VERYLONGN    00000005");
  EXPECT_EQ(terminal(), "");  // no prompt, nothing shown
}

TEST_F(MarkExportTest, WrittenInTheStartDirectoryWhateverIsCurrent) {
  std::filesystem::create_directories(drive_a() / "SUB");
  ASSERT_EQ(change_directory("\\SUB"), 0);
  disk_error_prompt_enabled = 1;  // a missing file is created without the prompt
  export_mark_addresses();
  EXPECT_EQ(disk_error_prompt_enabled, 1);
  EXPECT_TRUE(read_host_file("MARKADRS.TXT"));
  EXPECT_FALSE(read_host_file("SUB/MARKADRS.TXT"));
  EXPECT_EQ(m().dos().open_file_count(), 0);
}

}  // namespace
