// Names as the readers and writers take them.
#pragma once

#include <cstddef>

// A reader's path: a name as long as a save takes, and the default extension.
constexpr size_t kReaderPathBytes = 400 + 8;
// The path a reader opens: `name` with `extension` when it has none. False (nothing written)
// for a name longer than a save takes, which no reader opens.
bool reader_path(char (&path)[kReaderPathBytes], const char* name, const char* extension);
// The blanks that end the path: the VX label's third character is one ("VX "), which DOS
// ignores in a name.
void trim_trailing_blanks(char* path);

// The current file name becomes `name`, cut to the 79 characters it holds (never inside a
// double-byte character).
void set_current_file_name(const char* name);
