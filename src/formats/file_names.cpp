/*
 * Fits names to fixed buffers: an overlong reader path is refused, an overlong current name is
 * cut.
 */
#include "formats/file_names.hpp"

#include <cstring>

#include "core/options.hpp"
#include "dos/file_services.hpp"
#include "formats/safe_save.hpp"
#include "machine/sjis.hpp"

// The length check in reader_path relies on these 8 spare bytes for extension and terminator.
static_assert(kReaderPathBytes == size_t(kSavePathBytes) + 8);

bool reader_path(char (&path)[kReaderPathBytes], const char* name, const char* extension) {
  if (std::strlen(name) > size_t(kSavePathBytes)) return false;
  add_default_extension(path, name, extension);
  return true;
}

void trim_trailing_blanks(char* path) {
  // A path of nothing but blanks ends up empty.
  for (size_t n = std::strlen(path); n > 0 && path[n - 1] == ' ';) path[--n] = '\0';
}

void set_current_file_name(const char* name) {
  size_t n = pc98::sjis_whole_prefix(name, kFileNameBytes - 1);
  std::memmove(current_file_name, name, n);  // `name` may be the current name itself
  current_file_name[n] = '\0';
}
