/*
 * Turns a result code into text and ends the program with it. exit_with_message sends the banner,
 * the code's message and a line break through console_print, then exits. All texts are constants,
 * so this works before any other setup has run.
 */
#include "core/messages.hpp"

#include <cstring>

#include "machine/int21.hpp"
#include "quivar_version.hpp"

namespace {

// Indexed by code number, so the order has to follow ErrorCode; too few entries would leave null
// pointers at the end.
constexpr const char* kMessages[kErrorCount] = {
    "正常終了",
    "QUIVAR [FILENAME]\n",
    "　ファイルがオープンできない",
    "　　VXFormatではありません",
    "対応していないフォーマットです",
    "　　　データが多すぎます",
    "　テンポラリが作れません",
    "　　　書き込みエラー",
    "　ＥＭＳメモリが足りません",
    "　　原因不明なエラーです",
    "　PVI Formatではありません",
    "利用可能なＰＣＭデバイスがありません。",
    "  8Bitデータではありません",
    " 16Bitデータではありません",
    "PVIは128トラックまでしか扱えません",
    "    ブロックが大きすぎます",
    "　　ＷＡＶＥ形式ではありません",
    "　　対応していない周波数です",
    "　　　読み込みエラー",
    "マウスデバイスが見つかりません",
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
    " 全て省略可。環境変数 QUIVAR に指定できる\n",
};

// Function-key row on, cursor on, text screen cleared; then the banner.
constexpr const char kExitText[] =
    "\x1b[>1l\x1b[>5l\x1b*"
    "---------------------------------\n"
    "   ＱＵＩＶＡＲ　Ver" QUIVAR_VERSION
    "\n"
    "   ＰＣＭサンプルエディタ\n"
    "   for PC-9801-86 / AV sound driver\n"
    "   16bit PCM / ADPCM / WAVE\n"
    "---------------------------------\n";

}  // namespace

void console_print(const char* text) {
  // The length travels in 16 bits, so a text has to stay below 65536 bytes.
  pc98::int21_write(1, reinterpret_cast<const uint8_t*>(text), uint16_t(std::strlen(text)));
}

const char* error_message(ErrorCode code) {
  uint16_t n = code_number(code);
  return kMessages[n < kErrorCount ? n : code_number(ErrorCode::kUnknown)];
}

const char* exit_text() { return kExitText; }

void exit_with_message(ErrorCode code) {
  // Goes first because its escape sequence clears the screen and would wipe out a message printed
  // before it.
  console_print(exit_text());
  console_print(error_message(code));
  console_print("\n");
  pc98::int21_exit(0);
}
