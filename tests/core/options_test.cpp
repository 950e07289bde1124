/*
 * Checks how options and file names are gathered from the QUIVAR environment variable and the
 * command line. Most tests call parse_options through the fixture's parse, or read_options with
 * the environment set first, and then read the results from the shared options and
 * current_file_name. Because that state is global and later words override earlier ones, a test
 * that runs many cases must reset it in between.
 */
#include "core/options.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/dos.hpp"
#include "machine/ems.hpp"
#include "support/program_test.hpp"

namespace {

using quivar_test::ProgramTest;

class OptionsTest : public ProgramTest {
 protected:
  // Parses the words as a command line (after the program-name slot).
  void parse(std::vector<std::string> words) {
    // The strings live in a member, so the pointers handed to parse_options stay valid after parse
    // returns.
    words_ = std::move(words);
    words_.insert(words_.begin(), "QUIVAR.EXE");
    std::vector<char*> p;
    // The pointers are taken only after the insert above, which moves the strings and would leave
    // earlier pointers dangling.
    for (auto& w : words_) p.push_back(w.data());
    parse_options(int(p.size()), p.data());
  }
  std::vector<std::string> words_;
  size_t terminal_before_ = 0;
};

// The option table below expects these same values wherever a row's words leave a setting alone.
TEST_F(OptionsTest, Defaults) {
  EXPECT_EQ(options.default_rate, 3);
  EXPECT_EQ(options.default_bits, 8);
  EXPECT_EQ(options.default_channels, 1);
  EXPECT_EQ(options.record_channel_mode, RecordChannelMode::mono_mixed);
  EXPECT_EQ(options.pcm_option_bits, 0);
  EXPECT_EQ(options.record_select, 0);
  EXPECT_EQ(options.use_mouse_driver, 0);
  EXPECT_EQ(options.record_fifo_bytes, 8192);
  EXPECT_STREQ(current_file_name, "");
}

TEST_F(OptionsTest, OptionTable) {
  struct Case {
    std::vector<std::string> words;
    // /F takes one digit, capped at 7, so 8 and 9 give 7; without a digit the default 3 stays.
    RateIndex rate;
    // /B looks at its first digit alone: 1 means 16 bits, so /B1 equals /B16, while 0, 2 and 8
    // give 8 bits. Only /S makes two channels.
    uint8_t bits, channels;
    RecordChannelMode mode;
    // /D sets bit 0 of pcm_bits and /A sets bit 1, so both together give 3. The digit after /D
    // goes to select, and once set it is not replaced: /D2 then /D5 leaves 2.
    uint8_t pcm_bits, select, mouse_driver;
    // /I with digit n gives (n + 1) * 2048 bytes: 2048 for 0, 4096 for 1, 20480 for 9. The default
    // 8192 is what n = 3 would give.
    uint16_t fifo;
  };
  using M = RecordChannelMode;
  // Beyond single options, the rows show that "-" works like "/", that case does not matter, and
  // that one word may hold several options. In "/M/F2xyz/B1" the letters after the digit are
  // skipped up to the next slash. An unknown letter or a lone slash changes nothing.
  const Case cases[] = {
      {{"/F9"}, 7, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/F8"}, 7, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/F0"}, 0, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/F"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/Fx"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/B16"}, 3, 16, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/B16", "/B8"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/B16", "/B0"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/B2"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/B1", "/B2"}, 3, 16, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/I0"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 2048},
      {{"/I9"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 20480},
      {{"/Iq"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/D2"}, 3, 8, 1, M::mono_mixed, 1, 2, 0, 8192},
      {{"/D2", "/D5"}, 3, 8, 1, M::mono_mixed, 1, 2, 0, 8192},
      {{"/D"}, 3, 8, 1, M::mono_mixed, 1, 0, 0, 8192},
      {{"/A"}, 3, 8, 1, M::mono_mixed, 2, 0, 0, 8192},
      {{"/A", "/D3"}, 3, 8, 1, M::mono_mixed, 3, 3, 0, 8192},
      {{"/P"}, 3, 8, 1, M::mono_mixed, 0, 0, 1, 8192},
      {{"/S"}, 3, 8, 2, M::stereo, 0, 0, 0, 8192},
      {{"/L"}, 3, 8, 1, M::left_only, 0, 0, 0, 8192},
      {{"/R"}, 3, 8, 1, M::right_only, 0, 0, 0, 8192},
      {{"/S", "/M"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"-m"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/M/S"}, 3, 8, 2, M::stereo, 0, 0, 0, 8192},
      {{"-s-b16"}, 3, 16, 2, M::stereo, 0, 0, 0, 8192},
      {{"/M/F2xyz/B1"}, 2, 16, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/Z", "/"}, 3, 8, 1, M::mono_mixed, 0, 0, 0, 8192},
      {{"/f1", "/i1", "/d1"}, 1, 8, 1, M::mono_mixed, 1, 1, 0, 4096},
  };
  for (const Case& c : cases) {
    // Without the reset, settings of the previous row would carry over into this one.
    reset_options_state();
    parse(c.words);
    std::string label = c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
    EXPECT_EQ(options.default_rate, c.rate) << label;
    EXPECT_EQ(options.default_bits, c.bits) << label;
    EXPECT_EQ(options.default_channels, c.channels) << label;
    EXPECT_EQ(options.record_channel_mode, c.mode) << label;
    EXPECT_EQ(options.pcm_option_bits, c.pcm_bits) << label;
    EXPECT_EQ(options.record_select, c.select) << label;
    EXPECT_EQ(options.use_mouse_driver, c.mouse_driver) << label;
    EXPECT_EQ(options.record_fifo_bytes, c.fifo) << label;
  }
}

TEST_F(OptionsTest, FileNamesAreUpperCaseAndTheLastOneWins) {
  parse({"A.VX", "b.wav"});
  EXPECT_STREQ(current_file_name, "B.WAV");
  parse({"samples/take1.pc8"});
  // A slash inside a word is part of the path and starts no option.
  EXPECT_STREQ(current_file_name, "SAMPLES/TAKE1.PC8");
}

TEST_F(OptionsTest, UpperCaseLeavesDoubleByteCharactersWhole) {
  // The trail bytes 65h and 67h are also the ASCII letters e and g; a conversion byte by byte
  // would turn them into 45h and 47h and so into other characters.
  parse({"\x83\x65\x83\x58\x83\x67.wav"});  // テスト.wav: trail bytes 65h, 58h, 67h
  EXPECT_STREQ(current_file_name, "\x83\x65\x83\x58\x83\x67.WAV");
}

TEST_F(OptionsTest, ALongFileNameKeepsItsFirst79Characters) {
  parse({std::string(100, 'a')});
  EXPECT_EQ(std::strlen(current_file_name), 79u);
  EXPECT_EQ(std::string(current_file_name), std::string(79, 'A'));
}

TEST(EnvironmentWords, SplitsOnEveryNonPrintableByteAndTakesNineAtMost) {
  // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
  // the letter a is one.
  char value[] =
      "  /S\t/F1 \x81\x40name.vx\x7f"
      "a b c d e f g h i j";
  char* words[kMaxEnvironmentWords + 1];
  int n = split_environment_words(value, words);
  // Nine words plus slot 0, which stands where a command line has the program's name. The words
  // end at "f"; g to j are dropped.
  ASSERT_EQ(n, 10);
  EXPECT_STREQ(words[0], "");
  EXPECT_STREQ(words[1], "/S");
  EXPECT_STREQ(words[2], "/F1");
  EXPECT_STREQ(words[3], "@name.vx") << "0x81 separates; 0x40 is printable";
  EXPECT_STREQ(words[4], "a");
  EXPECT_STREQ(words[9], "f");
  char empty[] = "   ";
  // Blanks alone give no word, yet slot 0 is still counted.
  EXPECT_EQ(split_environment_words(empty, words), 1);
}

TEST_F(OptionsTest, EnvironmentFirstThenTheCommandLine) {
  m().dos().set_environment("QUIVAR", "/S /F1 ENV.VX");
  std::vector<std::string> argv_words = {"QUIVAR", "/M", "cmd.wav"};
  std::vector<char*> argv;
  argv.reserve(argv_words.size());
  for (auto& w : argv_words) argv.push_back(w.data());
  read_options(int(argv.size()), argv.data());
  // /M from the command line overrides the environment's /S, while /F1 stays because nothing later
  // sets the rate.
  EXPECT_EQ(options.default_channels, 1);
  EXPECT_EQ(options.default_rate, 1);
  EXPECT_STREQ(current_file_name, "CMD.WAV");
}

TEST_F(OptionsTest, TwelveEnvironmentWordsUseOnlyTheFirstNine) {
  m().dos().set_environment("QUIVAR", "/F1 /F2 /F3 /F4 /F5 /F6 /F7 /B16 /S /F0 /B8 /M");
  std::vector<std::string> argv_words = {"QUIVAR"};
  char* argv[] = {argv_words[0].data()};
  read_options(1, argv);
  // The ninth word is /S. The three after it would have set rate 0, 8 bits and one channel, so
  // each expectation here fails if one of them is read.
  EXPECT_EQ(options.default_rate, 7);
  EXPECT_EQ(options.default_bits, 16);
  EXPECT_EQ(options.default_channels, 2);
}

TEST_F(OptionsTest, ALongEnvironmentValueIsReadToItsNinthWord) {
  // Blanks cost nothing on this host: words far into the value still count.
  std::string value = std::string(3000, ' ') + "/S /F1 " + std::string(2000, 'n') + " /B16";
  m().dos().set_environment("QUIVAR", value);
  std::vector<std::string> argv_words = {"QUIVAR"};
  char* argv[] = {argv_words[0].data()};
  read_options(1, argv);
  EXPECT_EQ(options.default_channels, 2);
  EXPECT_EQ(options.default_rate, 1);
  EXPECT_EQ(options.default_bits, 16);
  // The run of 2000 letters is one word and is taken as the file name, cut to 79 characters; the
  // /B16 after it still counts.
  EXPECT_EQ(std::string(current_file_name), std::string(79, 'N'));
}

TEST_F(OptionsTest, HelpEndsTheProgramBeforeAnyDeviceIsTouched) {
  for (const char* where : {"environment", "command line"}) {
    // The terminal keeps the first pass's output, so the search below starts from this point and
    // cannot find the earlier help text.
    terminal_before_ = terminal().size();
    std::string word = std::string(where)[0] == 'e' ? "-h" : "/?";
    if (where[0] == 'e') m().dos().set_environment("QUIVAR", word);
    std::vector<std::string> argv_words = {"QUIVAR"};
    if (where[0] == 'c') argv_words.push_back(word);
    std::vector<char*> argv;
    argv.reserve(argv_words.size());
    for (auto& w : argv_words) argv.push_back(w.data());
    auto status = run_until_exit([&] { read_options(int(argv.size()), argv.data()); });
    EXPECT_EQ(status, 0) << where;
    EXPECT_NE(terminal().find(" /H,/? ", terminal_before_), std::string::npos) << where;
    EXPECT_EQ(m().ems()->free_pages(), m().ems()->total_pages()) << "no EMS taken";
    EXPECT_FALSE(m().display().graphics_shown()) << "the screen was not switched";
    // Replaces the -h of the first pass, so that the second gets its help from the command line
    // alone.
    m().dos().set_environment("QUIVAR", "");
  }
}

}  // namespace
