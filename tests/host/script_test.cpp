// The headless script's grammar: commands, comments, and the errors that stop a run
// before it starts.
#include "host/headless/script.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/scratch_folder.hpp"

namespace {

using pc98::ScriptOp;

// Fourteen command lines give eighteen commands, because each of the two clicks expands to three.
// The indexes below count expanded commands, not source lines.
TEST(Script, CommandsAndTheirArguments) {
  pc98::ScriptParse p = pc98::parse_script(
      "# a comment line\n"
      "move 10 20\n"
      "   down left   # pressed\n"
      "up right\n"
      "click 639 399\n"
      "click 0 0 right\n"
      "key ESC\n"
      "key shift+grph+left\n"
      "key ctrl+q\n"
      "key Shift+s\n"
      "type ab #1 \xE3\x81\x82\n"  // あ in UTF-8 (this file's literals are Shift-JIS)
      "wait 250\n"
      "shot out/a.png\n"
      "dump a.idx\n"
      "audio a.wav\r\n"
      "\n");
  // Checked before any indexing, since a failed parse leaves the command list empty.
  ASSERT_EQ(p.error, "");
  ASSERT_EQ(p.commands.size(), 18u);
  const auto& c = p.commands;
  EXPECT_EQ(c[0].op, ScriptOp::move);
  EXPECT_EQ(c[0].x, 10);
  EXPECT_EQ(c[0].y, 20);
  EXPECT_EQ(c[0].line, 2);
  EXPECT_EQ(c[1].op, ScriptOp::down);
  EXPECT_EQ(c[1].button, pc98::MouseButton::left);
  EXPECT_EQ(c[2].op, ScriptOp::up);
  EXPECT_EQ(c[2].button, pc98::MouseButton::right);
  // A click is a move, a press and a release of the same line.
  EXPECT_EQ(c[3].op, ScriptOp::move);
  EXPECT_EQ(c[3].x, 639);
  EXPECT_EQ(c[4].op, ScriptOp::down);
  EXPECT_EQ(c[5].op, ScriptOp::up);
  EXPECT_EQ(c[5].line, 5);
  // The second click fills entries 6 to 8, so this is its release, which must name the same button
  // as the press.
  EXPECT_EQ(c[8].button, pc98::MouseButton::right);
  EXPECT_EQ(c[9].op, ScriptOp::key);
  EXPECT_EQ(c[9].key_code, 0x00);
  EXPECT_EQ(c[9].key_character, 0x1B);
  EXPECT_EQ(c[10].key_code, 0x3B);
  // Modifiers can be stacked before the key name. Here "left" is the cursor key, not the mouse
  // button.
  EXPECT_TRUE(c[10].shift && c[10].grph && !c[10].ctrl);
  EXPECT_EQ(c[11].key_code, 0x10);
  // The character is worked out while parsing: 'q' is 0x71, and its low five bits are 0x11.
  EXPECT_EQ(c[11].key_character, 0x11) << "CTRL+Q gives its control code";
  EXPECT_EQ(c[12].key_code, 0x1E);
  // The modifier's name may be in any case. SHIFT changes the character to 'S' but leaves the key
  // code of S as it is.
  EXPECT_EQ(c[12].key_character, 'S');
  EXPECT_EQ(c[13].op, ScriptOp::type);
  // A '#' inside a typed text is kept, unlike the one after "down left", which starts a comment.
  // The three UTF-8 bytes of あ become two in Shift-JIS.
  EXPECT_EQ(c[13].bytes, "ab #1 \x82\xA0") << "the rest of the line, in Shift-JIS";
  EXPECT_EQ(c[14].wait_ms, 250u);
  EXPECT_EQ(c[15].path, "out/a.png");
  EXPECT_EQ(c[16].op, ScriptOp::dump);
  EXPECT_EQ(c[17].op, ScriptOp::audio);
  // This line ends in CR LF, and the CR must not become part of the path.
  EXPECT_EQ(c[17].path, "a.wav");
}

// A capital in a key name does not mean SHIFT: "P" gives 'p', and only a shift+ prefix gives the
// capital.
TEST(Script, KeyNames) {
  const struct {
    const char* name;
    uint8_t code, character;
  } keys[] = {{"RETURN", 0x1C, 0x0D}, {"BS", 0x0E, 0x08},  {"INS", 0x38, 0x00},   {"DEL", 0x39, 0x7F},
              {"RIGHT", 0x3C, 0x0C},  {"ROLLUP", 0x36, 0}, {"ROLLDOWN", 0x37, 0}, {"e", 0x12, 'e'},
              {"P", 0x19, 'p'},       {"K", 0x24, 'k'},    {"L", 0x25, 'l'},      {"C", 0x2B, 'c'}};
  for (const auto& k : keys) {
    pc98::ScriptParse p = pc98::parse_script(std::string("key ") + k.name + "\n");
    ASSERT_EQ(p.error, "") << k.name;
    EXPECT_EQ(p.commands[0].key_code, k.code) << k.name;
    EXPECT_EQ(p.commands[0].key_character, k.character) << k.name;
  }
}

TEST(Script, BadLinesAreReportedWithTheirNumber) {
  const struct {
    const char* source;
    const char* expected;
  } cases[] = {
      {"move 1 2\njump 3\n", "line 2: unknown command jump"},
      {"move 640 0\n", "line 1: X must be 0..639 and Y 0..399"},
      {"move 5 -1\n", "line 1: X must be"},
      {"move 5\n", "line 1: move: expected 2 arguments"},
      {"click 1 2 middle\n", "line 1: the button is left or right"},
      {"down\n", "line 1: down: expected 1 arguments"},
      {"key F13\n", "line 1: unknown key F13"},
      {"key alt+a\n", "line 1: the modifiers are shift+, ctrl+ and grph+"},
      {"wait soon\n", "line 1: wait takes milliseconds"},
      {"wait 10 20\n", "line 1: wait: expected 1 arguments"},
      {"\n\ntype \xF0\x9F\x98\x80\n", "line 3: the text has a character with no Shift-JIS code"},
      {"type\n", "line 1: type needs a text"},
      {"shot\n", "line 1: shot: expected 1 arguments"},
  };
  for (const auto& c : cases) {
    pc98::ScriptParse p = pc98::parse_script(c.source);
    EXPECT_EQ(p.error.rfind(c.expected, 0), 0u) << c.source << " gave: " << p.error;
    // The first case has a valid move before its bad line, and even that move must be dropped.
    EXPECT_TRUE(p.commands.empty()) << "a bad script runs nothing";
  }
}

TEST(Script, AnOverlongLineIsAnError) {
  // The long line is 100005 bytes with its "type ", over the limit of 65536. The 60005 bytes of
  // the later one fit and must arrive uncut.
  pc98::ScriptParse p = pc98::parse_script("wait 1\ntype " + std::string(100000, 'a') + "\nwait 2\n");
  EXPECT_EQ(p.error, "line 2: longer than 65536 bytes");
  EXPECT_TRUE(p.commands.empty());
  p = pc98::parse_script("type " + std::string(60000, 'a') + "\n");
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.commands[0].bytes.size(), 60000u);
}

TEST(ScriptDeathTest, AFileFarLargerThanMemoryIsRefusedAtItsFirstBadLine) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#endif
  // Two gigabytes of zero bytes, no line break (a sparse file: no disk is used), read with
  // half a gigabyte of address space.
  quivar_test::ScratchFolder scratch("quivar-script");
  ASSERT_FALSE(scratch.path().empty());
  const std::filesystem::path& dir = scratch.path();
  std::string path = (dir / "script").string();
  // resize_file needs an existing file, so an empty one is made first and then extended.
  std::ofstream(path).close();
  std::filesystem::resize_file(path, 2ull << 30);
  // Runs in the child process of EXPECT_EXIT, so neither the lowered limit nor the exit touches
  // the other tests.
  auto read_it = [&] {
    rlimit r{};
    // 512 shifted left by 20 is 536870912 bytes, a quarter of the file. A reader that loaded the
    // whole file or line before checking its length could not get the memory.
    r.rlim_cur = r.rlim_max = 512u << 20;
    ::setrlimit(RLIMIT_AS, &r);
    pc98::ScriptParse p = pc98::read_script(path);
    std::_Exit(p.error.rfind("line 1: ", 0) == 0 && p.commands.empty() ? 0 : 1);
  };
  EXPECT_EXIT(read_it(), ::testing::ExitedWithCode(0), "");
}

TEST(Script, AnUnreadableFileIsAnError) {
  pc98::ScriptParse p = pc98::read_script("/nonexistent/script.txt");
  // Only the path is looked for, so the rest of the message may change freely.
  EXPECT_NE(p.error.find("/nonexistent/script.txt"), std::string::npos);
  EXPECT_TRUE(p.commands.empty());
}

}  // namespace
