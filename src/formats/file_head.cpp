/*
 * Checks the file's size before reading, so a file that is too short leaves the head buffer
 * untouched.
 */
#include "formats/file_head.hpp"

#include <cstring>

#include "dos/file_services.hpp"

ErrorCode read_file_head(uint16_t file, const char* name, uint8_t* head, uint16_t head_bytes,
                         ErrorCode too_short, uint32_t* size, bool* read_whole) {
  *size = dos_file_size(file);
  if (*size == kDosNoSize) return error_code::kReadFailed;  // 4 GiB or more: DOS cannot measure it
  if (*size < head_bytes) return too_short;
  // Zeroed first because a short read still returns kNone, with only *read_whole false.
  std::memset(head, 0, head_bytes);
  uint16_t got = 0;
  if (dos_read(file, head, head_bytes, name, &got) != 0) return error_code::kReadFailed;
  *read_whole = got == head_bytes;
  return error_code::kNone;
}
