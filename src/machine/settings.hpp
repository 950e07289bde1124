// The machine's configuration, from the PC98_* environment variables. These configure the
// stand-in only; the program's own settings stay QUIVAR and its command line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pc98 {

enum class HostKind : uint8_t { sdl, headless };

// Where the EMS driver keeps its pages (machine/ems_store.hpp): a memory file with shared
// views, or one buffer with copies (what runs everywhere).
enum class EmsStoreKind : uint8_t { memfd, buffer };
// The build's choice (QUIVAR_EMS_STORE), PC98_EMS_STORE aside.
EmsStoreKind default_ems_store();

struct Settings {
  static constexpr int kDriveCount = 8;  // A: .. H:

  HostKind host = HostKind::sdl;
  std::string script_path;                   // PC98_SCRIPT (headless input)
  std::optional<uint16_t> ems_pages = 4096;  // nullopt: no EMS driver
  EmsStoreKind ems_store = default_ems_store();
  uint32_t conventional_kb = 512;
  // Host directory of each drive; empty = no such drive. A: defaults to the directory the
  // program was started in, B: to the user's home folder ($HOME).
  std::array<std::string, kDriveCount> drives;
  bool bus_mouse = true;
  bool mouse_driver = true;
  std::optional<uint8_t> board86_id = 0x40;  // nullopt: no 86 board
  uint8_t board86_irq_setting = 3;           // bits 7-6 of OPNA register 0Eh
  bool av_driver = true;
  std::string audio_out_path;
  std::string audio_in_path;
  uint32_t scale = 2;
  // The display and the character generator on their ports and in memory; a batch tool that
  // never draws leaves them out.
  bool screen = true;
};

using EnvLookup = std::function<const char*(const char* name)>;

struct SettingsResult {
  Settings settings;
  std::string error;  // empty when every variable was valid
};

// Reads every PC98_* variable through `lookup`; `start_directory` becomes A: unless
// PC98_DRIVE_A names another directory, and HOME becomes B: unless PC98_DRIVE_B does.
SettingsResult read_settings(const EnvLookup& lookup, const std::string& start_directory);

}  // namespace pc98
