// Result codes and their messages, and the one way the program ends with a message.
#pragma once

#include <cstdint>

using ErrorCode = uint16_t;

constexpr ErrorCode kErrorCount = 21;  // codes 0..20

// The codes by name, with the values of the message table.
namespace error_code {
constexpr ErrorCode kNone = 0;               // 正常終了
constexpr ErrorCode kUsage = 1;              // returned by no operation
constexpr ErrorCode kCannotOpen = 2;         // a file cannot be opened or created
constexpr ErrorCode kNotVx = 3;              // the VX magic is missing
constexpr ErrorCode kUnsupportedFormat = 4;  // VX version, PVI or WAVE format not supported
constexpr ErrorCode kTooMuchData = 5;        // more than 990 tracks, more than 128 voices
constexpr ErrorCode kNoTemporary = 6;        // a track file cannot be created or written
constexpr ErrorCode kWriteFailed = 7;
constexpr ErrorCode kNoEmsRoom = 8;         // the data does not fit the work area
constexpr ErrorCode kUnknown = 9;           // a track index out of range
constexpr ErrorCode kNotPvi = 10;           // the PVI magic is missing
constexpr ErrorCode kNoPcmDevice = 11;      // the sound device cannot be opened
constexpr ErrorCode kNot8Bit = 12;          // a PC8 save of a track that is not 8-bit
constexpr ErrorCode kNot16Bit = 13;         // a PHL save of a track that is not 16-bit
constexpr ErrorCode kTooManyForPvi = 14;    // more than 128 tracks saved as PVI
constexpr ErrorCode kBlockTooLarge = 15;    // a block that does not fit the cut buffer
constexpr ErrorCode kNotWave = 16;          // RIFF, WAVE or data chunk missing
constexpr ErrorCode kUnsupportedRate = 17;  // a WAVE rate not in the table
constexpr ErrorCode kReadFailed = 18;       // a read failed, or a track does not fit
constexpr ErrorCode kNoMouse = 19;          // the mouse cannot be started
constexpr ErrorCode kHelp = 20;             // the help text of /H and /?
}  // namespace error_code

constexpr ErrorCode kHelpMessage = error_code::kHelp;

// The Shift-JIS message of a code (0..20); codes past the table read as code 9's.
const char* error_message(ErrorCode code);

// Writes a zero-terminated text to the console (standard output, DOS handle 1).
void console_print(const char* text);

// The console sequence and the banner printed in front of every exit message.
const char* exit_text();

// Prints the exit text and the code's message with a new line, and ends the program with
// exit status 0, whatever the code.
[[noreturn]] void exit_with_message(ErrorCode code);
