// Names as the readers and writers take them.
#pragma once

// The current file name becomes `name`, cut to the 79 characters it holds (never inside a
// double-byte character).
void set_current_file_name(const char* name);
