/*
 * Checks the program's message table and what the user sees when the program ends. The first tests
 * read error_message directly, for its byte encoding and for its text under each code. The exit
 * tests run exit_with_message under run_until_exit and look at the terminal afterwards, or split
 * the output given by exit_text into lines.
 */
#include "core/messages.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/program_test.hpp"

namespace {

using quivar_test::ProgramTest;

// The program's texts are Shift-JIS in the binary: a build without the charset option
// would leave these bytes UTF-8.
TEST(MessageBytes, MessagesAreShiftJisInTheBinary) {
  const char* m = error_message(error_code::kNone);  // 正常終了
  const unsigned char expected[] = {0x90, 0xB3, 0x8F, 0xED, 0x8F, 0x49, 0x97, 0xB9, 0x00};
  // Four characters of two bytes each; in UTF-8 they would take three each, 12 in all.
  ASSERT_EQ(std::strlen(m), 8u);
  // The size includes the closing zero, so the terminator is compared too.
  EXPECT_EQ(std::memcmp(m, expected, sizeof expected), 0);
}

// Every entry of the table, by name, written out again as the user reads it.
TEST(MessageBytes, EveryCodeHasItsMessageAndOutOfRangeIsSafe) {
  using namespace error_code;
  const std::pair<ErrorCode, const char*> table[] = {
      {kNone, "正常終了"},
      {kUsage, "QUIVAR [FILENAME]\n"},
      {kCannotOpen, "　ファイルがオープンできない"},
      {kNotVx, "　　VXFormatではありません"},
      {kUnsupportedFormat, "対応していないフォーマットです"},
      {kTooMuchData, "　　　データが多すぎます"},
      {kNoTemporary, "　テンポラリが作れません"},
      {kWriteFailed, "　　　書き込みエラー"},
      {kNoEmsRoom, "　ＥＭＳメモリが足りません"},
      {kUnknown, "　　原因不明なエラーです"},
      {kNotPvi, "　PVI Formatではありません"},
      {kNoPcmDevice, "利用可能なＰＣＭデバイスがありません。"},
      {kNot8Bit, "  8Bitデータではありません"},
      {kNot16Bit, " 16Bitデータではありません"},
      {kTooManyForPvi, "PVIは128トラックまでしか扱えません"},
      {kBlockTooLarge, "    ブロックが大きすぎます"},
      {kNotWave, "　　ＷＡＶＥ形式ではありません"},
      {kUnsupportedRate, "　　対応していない周波数です"},
      {kReadFailed, "　　　読み込みエラー"},
      {kNoMouse, "マウスデバイスが見つかりません"},
      {kHelp,
       " QUIVAR [File Name] [Option]\n"
       " Option\n"
       "  /Fn  デフォルトの周波数(0~7)\n"
       "  /Bn  デフォルトの量子化ビット数(8 or 16)\n"
       "  /M   デフォルトの録音チャネル(L+Rﾓﾉﾗﾙ)\n"
       "  /S   デフォルトの録音チャネル(ｽﾃﾚｵ)\n"
       "  /L   デフォルトの録音チャネル(Lch)\n"
       "  /R   デフォルトの録音チャネル(Rch)\n"
       "  /In  録音時のFIFOバッファサイズ指定(0~9)\n"
       "  /D   ＤＳＰ及びミュート状態を初期化しない。\n"
       "  /A   ＡＶサウンドドライバーを使用する。\n"
       "  /P   別途ﾏｲｸﾛｿﾌﾄ系マウスドライバーを使用する。\n"
       " /H,/? ヘルプ\n"
       "\n"
       " 全て省略可。環境変数 QUIVAR に指定できる\n"},
  };
  // A code added without a row here fails at this line, before the loop compares anything.
  ASSERT_EQ(std::size(table), size_t(kErrorCount));
  for (size_t i = 0; i < std::size(table); ++i) {
    // A row's index must equal its code's value, so a code inserted in the middle shows up as a
    // shift.
    EXPECT_EQ(table[i].first, ErrorCode(i)) << "the names follow the table's order";
    EXPECT_STREQ(error_message(table[i].first), table[i].second) << "code " << i;
  }
  // A number beyond the table must give the text of kUnknown.
  EXPECT_STREQ(error_message(static_cast<ErrorCode>(999)), error_message(kUnknown));
}

class ExitTest : public ProgramTest {};

TEST_F(ExitTest, NormalExitPrintsBannerAndSuccessWithStatusZero) {
  auto status = run_until_exit([] { exit_with_message(error_code::kNone); });
  ASSERT_EQ(status, 0);
  // The terminal text holds no escape characters, whereas exit_text, used further down, begins
  // with escape sequences.
  EXPECT_EQ(terminal().find('\x1b'), std::string::npos);
  // rfind with position 0 can match only at the very start, so this is a "starts with" test.
  EXPECT_EQ(terminal().rfind("---------------------------------\n", 0), 0u);
  EXPECT_NE(
      terminal().find(
          "\xef\xbc\xb1\xef\xbc\xb5\xef\xbc\xa9\xef\xbc\xb6\xef\xbc\xa1\xef\xbc\xb2\xe3\x80\x80Ver2.47"),
      std::string::npos);  // "   ＱＵＩＶＡＲ　Ver2.47" in UTF-8
  EXPECT_TRUE(terminal().ends_with("\xe6\xad\xa3\xe5\xb8\xb8\xe7\xb5\x82\xe4\xba\x86\n"));  // 正常終了
}

TEST_F(ExitTest, FailureCodeStillExitsWithStatusZero) {
  // The exit status does not tell success from failure; only the printed message does.
  EXPECT_EQ(run_until_exit([] { exit_with_message(error_code::kReadFailed); }), 0);
}

TEST_F(ExitTest, BannerHasSixLinesOfWhichFirstAndLastAre33Dashes) {
  std::string text = exit_text();
  ASSERT_EQ(text.rfind("\x1b[>1l\x1b[>5l\x1b*", 0), 0u);
  // Drops the three leading escape sequences so that the first line is the dashes alone.
  text = text.substr(std::strlen("\x1b[>1l\x1b[>5l\x1b*"));
  std::string dashes(33, '-');
  size_t lines = 0, start = 0;
  std::string first, last;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // Every line, the last included, must end in a newline. The check also keeps the loop finite:
    // npos + 1 would wrap to 0 and start over.
    ASSERT_NE(end, std::string::npos);
    std::string line = text.substr(start, end - start);
    if (lines == 0) first = line;
    last = line;
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 6u);
  EXPECT_EQ(first, dashes);
  EXPECT_EQ(last, dashes);
}

}  // namespace
