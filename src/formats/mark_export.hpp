// Appends the current track's loop marks to MARKADRS.TXT in the start directory: one
// 60-byte line per use, in decimal and hexadecimal, under a heading written when the file
// is created.
#pragma once

#include <cstdint>

#include "core/messages.hpp"

constexpr int kMarkLineBytes = 60;
constexpr int kMarkHeadingBytes = 54;
constexpr ErrorCode kMarkFileCannotOpen = error_code::kCannotOpen,
                    kMarkFileWriteFailed = error_code::kWriteFailed;

// Exactly `count` digits of `value` in base 10 or 16 (capital letters), leading zeros
// included, the lowest digits kept; no terminator.
void format_fixed_digits(char* buffer, int32_t value, int count, int base);
// The 60-byte entry line for a file name and two marks.
void build_mark_line(char* line, const char* file_name, int32_t loop_start, int32_t loop_end);
// Appends the line (and the heading, to a new file): 0; 2 when the file can be neither
// opened nor created; 7 when the drive does not take the bytes, the file then as it was
// (a file made for the line is removed again).
ErrorCode append_mark_addresses();
