#include "formats/safe_save.hpp"

#include <cstring>

#include "dos/file_services.hpp"
#include "machine/sjis.hpp"
#include "tracks/current_track.hpp"

namespace {

// The temporary and the aside names: the first of each list that names no file yet (and
// not the target), so that a save never replaces, moves or deletes a file it was not given,
// not even one a cut-short save left behind.
constexpr const char* kTemporaryNames[] = {"~ZQ~SAVE.TMP", "~ZQ~SAV2.TMP", "~ZQ~SAV3.TMP", "~ZQ~SAV4.TMP",
                                           "~ZQ~SAV5.TMP", "~ZQ~SAV6.TMP", "~ZQ~SAV7.TMP", "~ZQ~SAV8.TMP"};
constexpr const char* kPreviousNames[] = {"~ZQ~PREV.TMP", "~ZQ~PRV2.TMP", "~ZQ~PRV3.TMP", "~ZQ~PRV4.TMP",
                                          "~ZQ~PRV5.TMP", "~ZQ~PRV6.TMP", "~ZQ~PRV7.TMP", "~ZQ~PRV8.TMP"};
constexpr uint8_t kReadAccess = 0;
constexpr uint8_t kWriteAccess = 1;
constexpr uint16_t kNormalAttributes = 0;
constexpr uint16_t kNoDosError = 0, kFileNotFound = 2;
constexpr uint16_t kAccessDenied = 5;

bool same_name_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

// Whether DOS finds no file under the name (without asking the user about it).
bool names_no_file(const char* name) {
  uint16_t saved = disk_error_prompt_enabled;
  disk_error_prompt_enabled = 0;
  uint16_t handle = 0;
  uint16_t r = dos_open(name, kReadAccess, &handle);
  disk_error_prompt_enabled = saved;
  if (r == 0) dos_close_quietly(handle, name);
  return r == kFileNotFound;
}

bool sibling(char* out, const char* target, const char* name) {
  size_t dir = directory_part_length(target);
  if (dir + std::strlen(name) + 1 > kSavePathBytes) return false;
  std::memcpy(out, target, dir);
  std::strcpy(out + dir, name);
  return true;
}

// The first of the names, in the target's directory, that is not the target and names no file.
template <size_t N>
bool free_sibling(char* out, const char* target, const char* const (&names)[N]) {
  for (const char* name : names) {
    if (same_name_ignoring_case(base_name(target), name)) continue;
    if (!sibling(out, target, name)) return false;
    if (names_no_file(out)) return true;
  }
  return false;
}

// Whether the target is missing (0) or can be written in place (0); else the DOS error.
// The probe never prompts for a missing file; other errors are offered for retry.
uint16_t probe_target(const char* target) {
  for (;;) {
    uint16_t saved = disk_error_prompt_enabled;
    disk_error_prompt_enabled = 0;
    uint16_t handle = 0;
    uint16_t r = dos_open(target, kWriteAccess, &handle);
    disk_error_prompt_enabled = saved;
    if (r == kNoDosError) {
      dos_close_quietly(handle, target);
      return kNoDosError;
    }
    if (r == kFileNotFound) return kNoDosError;
    if (!disk_error_prompt(target, r)) return r;
  }
}

}  // namespace

size_t directory_part_length(const char* path) {
  size_t end = 0;
  for (size_t i = 0; path[i] != '\0'; ++i) {
    uint8_t c = uint8_t(path[i]);
    if (pc98::is_sjis_lead(c) && path[i + 1] != '\0') {
      ++i;
      continue;
    }
    if (c == ':' || c == '\\' || c == '/') end = i + 1;
  }
  return end;
}

const char* base_name(const char* path) { return path + directory_part_length(path); }

uint16_t begin_save(SaveFile& save, const char* target) {
  size_t n = std::strlen(target);
  if (n + 1 > kSavePathBytes) return kFileNotFound;
  std::memcpy(save.target, target, n + 1);
  if (uint16_t r = probe_target(target)) return r;
  if (!free_sibling(save.temporary, target, kTemporaryNames) ||
      !free_sibling(save.previous, target, kPreviousNames))
    return kAccessDenied;
  return dos_create(save.temporary, kNormalAttributes, &save.handle);
}

bool finish_save(SaveFile& save) {
  if (dos_close(save.handle, save.target) != 0) {
    dos_delete_quietly(save.temporary);
    return false;
  }
  // The aside name was free when the save began; should another program have taken it
  // since, the rename below fails and the save with it, and that file stays.
  uint16_t moved = dos_rename(save.target, save.previous);
  bool had_previous = moved == 0;
  if (!had_previous && moved != kFileNotFound) {
    dos_delete_quietly(save.temporary);
    return false;
  }
  if (dos_rename(save.temporary, save.target) != 0) {
    // The old file goes back; should even that fail, it waits under the aside name.
    if (had_previous) static_cast<void>(dos_rename(save.previous, save.target));
    dos_delete_quietly(save.temporary);
    return false;
  }
  if (had_previous) dos_delete_quietly(save.previous);
  return true;
}

ErrorCode save_failed(uint32_t buffer_bytes) {
  ErrorCode back = reselect_current_track(buffer_bytes);
  return back == error_code::kNone ? error_code::kWriteFailed : back;
}

void abandon_save(SaveFile& save) {
  dos_close_quietly(save.handle, save.target);
  dos_delete_quietly(save.temporary);
}
