#include "formats/commands/file_commands.hpp"

#include <cstring>

#include "core/options.hpp"
#include "formats/pvi_file.hpp"
#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "tracks/current_track.hpp"

namespace {

ErrorCode read_pc8(const char* name) { return read_raw_file(name, 8); }
ErrorCode read_phl(const char* name) { return read_raw_file(name, 16); }

struct StartupReader {
  const char* extension;
  ErrorCode (*read)(const char* name);
};
constexpr StartupReader kStartupReaders[] = {
    {".VX", read_vx_file}, {".PVI", read_pvi_file}, {".PC8", read_pc8}, {".PHL", read_phl}, {".WAV", read_wave_file}};

}  // namespace

// Not built yet: these commands do nothing.
void load_command() {}
void save_command() {}
void save_region_command() {}

ErrorCode load_startup_file() {
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY);
  ErrorCode result = 0;
  for (const StartupReader& r : kStartupReaders) {
    // The readers take the name as given; each may change it, so look at it afresh.
    if (std::strstr(current_file_name, r.extension) == nullptr) continue;
    char name[kFileNameBytes];
    std::memcpy(name, current_file_name, sizeof name);
    result = r.read(name);
  }
  return result;
}
