#include "formats/safe_save.hpp"

#include <cstring>

#include "dos/file_services.hpp"
#include "machine/sjis.hpp"

namespace {

constexpr char kTemporaryName[] = "~ZQ~SAVE.TMP";
constexpr char kTemporaryAltName[] = "~ZQ~SAV2.TMP";
constexpr char kPreviousName[] = "~ZQ~PREV.TMP";
constexpr char kPreviousAltName[] = "~ZQ~PRV2.TMP";
constexpr uint8_t kWriteAccess = 1;
constexpr uint16_t kNormalAttributes = 0;
constexpr uint16_t kFileNotFound = 2;

bool same_name_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? char(*a - 32) : *a;
    char y = (*b >= 'a' && *b <= 'z') ? char(*b - 32) : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

bool sibling(char* out, const char* target, const char* name) {
  size_t dir = directory_part_length(target);
  if (dir + std::strlen(name) + 1 > kSavePathBytes) return false;
  std::memcpy(out, target, dir);
  std::strcpy(out + dir, name);
  return true;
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
    if (r == 0) {
      dos_close(handle, target);
      return 0;
    }
    if (r == kFileNotFound) return 0;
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
  const char* temporary_name =
      same_name_ignoring_case(base_name(target), kTemporaryName) ? kTemporaryAltName : kTemporaryName;
  const char* previous_name =
      same_name_ignoring_case(base_name(target), kPreviousName) ? kPreviousAltName : kPreviousName;
  if (!sibling(save.temporary, target, temporary_name) || !sibling(save.previous, target, previous_name))
    return kFileNotFound;
  if (uint16_t r = probe_target(target)) return r;
  return dos_create(save.temporary, kNormalAttributes, &save.handle);
}

bool finish_save(SaveFile& save) {
  if (dos_close(save.handle, save.target) != 0) {
    dos_delete(save.temporary);
    return false;
  }
  dos_delete(save.previous);  // left by a run that was cut short
  uint16_t moved = dos_rename(save.target, save.previous);
  bool had_previous = moved == 0;
  if (!had_previous && moved != kFileNotFound) {
    dos_delete(save.temporary);
    return false;
  }
  if (dos_rename(save.temporary, save.target) != 0) {
    if (had_previous) dos_rename(save.previous, save.target);
    dos_delete(save.temporary);
    return false;
  }
  if (had_previous) dos_delete(save.previous);
  return true;
}

void abandon_save(SaveFile& save) {
  dos_close(save.handle, save.target);
  dos_delete(save.temporary);
}
