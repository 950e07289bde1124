// Result codes and their messages, and the one way the program ends with a message.
#pragma once

#include <cstdint>

// The result of a file, track or device operation: 0 is success, 1..20 have fixed messages.
// A code is a name, never a bare number, and a result that is dropped does not compile.
enum class [[nodiscard]] ErrorCode : uint16_t{
    kNone = 0,               // 正常終了
    kUsage = 1,              // returned by no operation
    kCannotOpen = 2,         // a file cannot be opened or created
    kNotVx = 3,              // the VX magic is missing
    kUnsupportedFormat = 4,  // VX version, PVI or WAVE format not supported
    kTooMuchData = 5,        // more than 990 tracks, more than 128 voices
    kNoTemporary = 6,        // a track file cannot be created or written
    kWriteFailed = 7,
    kNoEmsRoom = 8,         // the data does not fit the work area
    kUnknown = 9,           // a track index out of range
    kNotPvi = 10,           // the PVI magic is missing
    kNoPcmDevice = 11,      // the sound device cannot be opened
    kNot8Bit = 12,          // a PC8 save of a track that is not 8-bit
    kNot16Bit = 13,         // a PHL save of a track that is not 16-bit
    kTooManyForPvi = 14,    // more than 128 tracks saved as PVI
    kBlockTooLarge = 15,    // a block that does not fit the cut buffer
    kNotWave = 16,          // RIFF, WAVE or data chunk missing
    kUnsupportedRate = 17,  // a WAVE rate not in the table
    kReadFailed = 18,       // a read failed, or a track does not fit
    kNoMouse = 19,          // the mouse cannot be started
    kHelp = 20,             // the help text of /H and /?
};

constexpr uint16_t kErrorCount = 21;  // codes 0..20

// The codes by name, as error_code::kNone.
namespace error_code {
using enum ErrorCode;
}  // namespace error_code

// The code's number, as the message table and the exit status see it.
constexpr uint16_t code_number(ErrorCode code) { return static_cast<uint16_t>(code); }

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
