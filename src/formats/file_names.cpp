#include "formats/file_names.hpp"

#include "machine/sjis.hpp"
#include "shell/options.hpp"

void set_current_file_name(const char* name) {
  int n = 0;
  while (n < kFileNameBytes - 1 && name[n] != '\0') {
    if (pc98::is_sjis_lead(uint8_t(name[n]))) {
      if (n + 2 > kFileNameBytes - 1 || name[n + 1] == '\0') break;
      current_file_name[n] = name[n];
      current_file_name[n + 1] = name[n + 1];
      n += 2;
      continue;
    }
    current_file_name[n] = name[n];
    ++n;
  }
  current_file_name[n] = '\0';
}
