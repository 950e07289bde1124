#include "formats/file_names.hpp"

#include <cstring>

#include "core/options.hpp"
#include "machine/sjis.hpp"

void set_current_file_name(const char* name) {
  size_t n = pc98::sjis_whole_prefix(name, kFileNameBytes - 1);
  std::memmove(current_file_name, name, n);  // `name` may be the current name itself
  current_file_name[n] = '\0';
}
