// Saving without risking the previous file: the data goes to a temporary file in the
// target's directory, and only when every byte is written does the temporary take the
// target's name (DOS keeps the target's host name). A failed save leaves the old file as it
// was and no temporary behind; no other file is ever replaced, moved or deleted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/messages.hpp"

constexpr int kSavePathBytes = 400;

struct SaveFile {
  char target[kSavePathBytes];
  char temporary[kSavePathBytes];
  char previous[kSavePathBytes];  // where the old file waits while the new one moves in
  uint16_t handle = 0;
};

// Checks that the target may be replaced and creates the temporary. 0, or the DOS error
// (the caller reports it as "cannot be created").
uint16_t begin_save(SaveFile& save, const char* target);
// Closes the temporary and puts it in the target's place: true on success. On failure the
// temporary is deleted and the old target is where it was.
bool finish_save(SaveFile& save);
// Closes and deletes the temporary; the target is untouched.
void abandon_save(SaveFile& save);
// After a VX or PVI save that failed: the current track back from its file into the part of
// the work area the save used as its buffer. 7, or the reload's own code when even that
// failed (the work area cannot be trusted then).
ErrorCode save_failed(uint32_t buffer_bytes);

// The directory part of a DOS path (through its last ":", "\" or "/"), length in bytes;
// a "\" that is the second byte of a double-byte character does not count.
size_t directory_part_length(const char* path);
// The name after the directory part.
const char* base_name(const char* path);
