#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/messages.hpp"
#include "support/program_test.hpp"

namespace {

using quivar_test::ProgramTest;

// The program's texts are Shift-JIS in the binary: a build without the charset option
// would leave these bytes UTF-8.
TEST(MessageBytes, MessagesAreShiftJisInTheBinary) {
  const char* m = error_message(0);  // 正常終了
  const unsigned char expected[] = {0x90, 0xB3, 0x8F, 0xED, 0x8F, 0x49, 0x97, 0xB9, 0x00};
  ASSERT_EQ(std::strlen(m), 8u);
  EXPECT_EQ(std::memcmp(m, expected, sizeof expected), 0);
}

TEST(MessageBytes, EveryCodeHasItsMessageAndOutOfRangeIsSafe) {
  EXPECT_STREQ(error_message(2), "　ファイルがオープンできない");
  EXPECT_STREQ(error_message(12), "  8Bitデータではありません");
  EXPECT_STREQ(error_message(13), " 16Bitデータではありません");
  EXPECT_STREQ(error_message(1), "QUIVAR [FILENAME]\n");
  EXPECT_STREQ(error_message(999), error_message(9));
}

class ExitTest : public ProgramTest {};

TEST_F(ExitTest, NormalExitPrintsBannerAndSuccessWithStatusZero) {
  auto status = run_until_exit([] { exit_with_message(0); });
  ASSERT_EQ(status, 0);
  EXPECT_EQ(terminal().find("\x1b"), std::string::npos);
  EXPECT_EQ(terminal().rfind("---------------------------------\n", 0), 0u);
  EXPECT_NE(terminal().find("\xef\xbc\xb1\xef\xbc\xb5\xef\xbc\xa9\xef\xbc\xb6\xef\xbc\xa1\xef\xbc\xb2\xe3\x80\x80Ver2.47"),
            std::string::npos);  // "   ＱＵＩＶＡＲ　Ver2.47" in UTF-8
  EXPECT_TRUE(terminal().ends_with("\xe6\xad\xa3\xe5\xb8\xb8\xe7\xb5\x82\xe4\xba\x86\n"));  // 正常終了
}

TEST_F(ExitTest, FailureCodeStillExitsWithStatusZero) {
  EXPECT_EQ(run_until_exit([] { exit_with_message(18); }), 0);
}

TEST_F(ExitTest, BannerHasSixLinesOfWhichFirstAndLastAre33Dashes) {
  std::string text = exit_text();
  ASSERT_EQ(text.rfind("\x1b[>1l\x1b[>5l\x1b*", 0), 0u);
  text = text.substr(std::strlen("\x1b[>1l\x1b[>5l\x1b*"));
  std::string dashes(33, '-');
  size_t lines = 0, start = 0;
  std::string first, last;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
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
