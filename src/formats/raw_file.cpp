#include "formats/raw_file.hpp"

#include <cstring>

#include "dos/file_services.hpp"
#include "formats/safe_save.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace {
constexpr uint8_t kReadOnly = 0;
constexpr RateIndex kRawRate = 3;  // 16540 Hz
}  // namespace

ErrorCode read_raw_file(const char* name, uint8_t bits) {
  char path[kSavePathBytes + 8];
  if (std::strlen(name) > kSavePathBytes) return error_code::kCannotOpen;
  add_default_extension(path, name, "PC8");
  uint16_t file = 0;
  if (dos_open(path, kReadOnly, &file) != 0) return error_code::kCannotOpen;
  uint32_t size = dos_file_size(file);
  // Refused before the current track is touched when it cannot fit.
  // (No size: a host file of 4 GiB or more, which DOS cannot measure.)
  if (size == kDosNoSize || size > work_area_bytes()) {
    dos_close_quietly(file, path);
    return error_code::kReadFailed;
  }
  int r = read_keeping_current_track(file, size, path, nullptr);
  dos_close_quietly(file, path);
  if (r != 0) return error_code::kReadFailed;
  TrackEntry& e = current_entry();
  e.data_offset = 0;
  e.length = size;
  e.channels = 1;
  e.bits = bits;
  e.rate_index = kRawRate;
  set_track_name(e, base_name(name));
  prepare_track(0);
  return error_code::kNone;
}

ErrorCode write_raw_file(const char* name, uint8_t bits, uint32_t start, uint32_t end) {
  if (bits != current_entry().bits) return ErrorCode((bits >> 4) + 12);
  // Half a 16-bit sample is no sample: every writer leaves an odd last byte out.
  if (bits == 16) end = start + ((end - start) & ~uint32_t(1));
  SaveFile save;
  if (begin_save(save, name) != 0) return error_code::kCannotOpen;
  if (write_work_range(save.handle, start, end, name) != 0) {
    abandon_save(save);
    return error_code::kWriteFailed;
  }
  return finish_save(save) ? error_code::kNone : error_code::kWriteFailed;
}
