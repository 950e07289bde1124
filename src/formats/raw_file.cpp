#include "formats/raw_file.hpp"

#include <cstring>

#include "dos/file_services.hpp"
#include "formats/file_names.hpp"
#include "formats/safe_save.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace {
constexpr uint8_t kReadOnly = 0;
constexpr RateIndex kRawRate = kRawRateIndex;
}  // namespace

ErrorCode check_raw_size(uint32_t size) {
  // (No size: a host file of 4 GiB or more, which DOS cannot measure.)
  return size == kDosNoSize || size > work_area_bytes() ? error_code::kReadFailed : error_code::kNone;
}

ErrorCode read_raw_file(const char* name, uint8_t bits) {
  char path[kReaderPathBytes];
  if (!reader_path(path, name, "PC8")) return error_code::kCannotOpen;
  uint16_t file = 0;
  if (dos_open(path, kReadOnly, &file) != 0) return error_code::kCannotOpen;
  uint32_t size = dos_file_size(file);
  // Refused before the current track is touched when it cannot fit.
  if (ErrorCode r = check_raw_size(size); r != error_code::kNone) {
    dos_close_quietly(file, path);
    return r;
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
