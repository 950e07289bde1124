// Appends the current track's loop marks to MARKADRS.TXT in the start directory: one
// 60-byte line per use, in decimal and hexadecimal, under a heading written when the file
// is created.
#pragma once

#include <cstdint>

constexpr int kMarkLineBytes = 60;
constexpr int kMarkHeadingBytes = 54;

// Exactly `count` digits of `value` in base 10 or 16 (capital letters), leading zeros
// included, the lowest digits kept; no terminator.
void format_fixed_digits(char* buffer, int32_t value, int count, int base);
// The 60-byte entry line for a file name and two marks.
void build_mark_line(char* line, const char* file_name, int32_t loop_start, int32_t loop_end);
void export_mark_addresses();
