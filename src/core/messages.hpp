// Result codes and their messages, and the one way the program ends with a message.
#pragma once

#include <cstdint>

using ErrorCode = uint16_t;

constexpr ErrorCode kErrorCount = 21;  // codes 0..20
constexpr ErrorCode kHelpMessage = 20;

// The Shift-JIS message of a code (0..20); codes past the table read as code 9's.
const char* error_message(ErrorCode code);

// The console sequence and the banner printed in front of every exit message.
const char* exit_text();

// Prints the exit text and the code's message with a new line, and ends the program with
// exit status 0, whatever the code.
[[noreturn]] void exit_with_message(ErrorCode code);
