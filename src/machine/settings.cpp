#include "machine/settings.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "machine/ems_store.hpp"
#include "machine/memory.hpp"

namespace pc98 {

namespace {

// Parses a whole decimal number, or hexadecimal with 0x or a trailing h.
std::optional<long> parse_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  std::string digits = text;
  int base = 10;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
  } else if (digits.size() > 1 && (digits.back() == 'h' || digits.back() == 'H')) {
    digits.pop_back();
    base = 16;
  }
  if (digits.empty() || digits[0] == '-' || digits[0] == '+') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(digits.c_str(), &end, base);
  if (errno != 0 || *end != '\0') return std::nullopt;
  return v;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_readable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

EmsStoreKind default_ems_store() {
#if defined(QUIVAR_EMS_STORE_BUFFER)
  return EmsStoreKind::buffer;
#else
  return has_memfd_store() ? EmsStoreKind::memfd : EmsStoreKind::buffer;
#endif
}

SettingsResult read_settings(const EnvLookup& lookup, const std::string& start_directory) {
  SettingsResult result;
  Settings& s = result.settings;
  std::string& error = result.error;
  auto get = [&](const char* name) -> std::optional<std::string> {
    const char* v = lookup(name);
    if (!v) return std::nullopt;
    return std::string(v);
  };
  auto fail = [&](const std::string& message) {
    if (error.empty()) error = message;
  };
  auto number_in = [&](const char* name, long lo, long hi) -> std::optional<long> {
    auto v = get(name);
    if (!v) return std::nullopt;
    auto n = parse_number(*v);
    if (!n || *n < lo || *n > hi) {
      fail(std::string(name) + "=" + *v + ": expected a number from " + std::to_string(lo) + " to " +
           std::to_string(hi));
      return std::nullopt;
    }
    return n;
  };
  auto flag = [&](const char* name, bool& out) {
    auto v = get(name);
    if (!v) return;
    if (*v == "0")
      out = false;
    else if (*v == "1")
      out = true;
    else
      fail(std::string(name) + "=" + *v + ": expected 0 (absent) or 1 (present)");
  };

  if (auto v = get("PC98_HOST")) {
    if (*v == "sdl")
      s.host = HostKind::sdl;
    else if (*v == "headless")
      s.host = HostKind::headless;
    else
      fail("PC98_HOST=" + *v + ": expected sdl or headless");
  }
  if (auto v = get("PC98_SCRIPT")) {
    if (!is_readable_file(*v))
      fail("PC98_SCRIPT=" + *v + ": no such file");
    else
      s.script_path = *v;
  }
  if (auto v = get("PC98_EMS_PAGES"); v && *v == "none")
    s.ems_pages = std::nullopt;
  else if (auto n = number_in("PC98_EMS_PAGES", 0, 32768))
    s.ems_pages = uint16_t(*n);
  if (auto v = get("PC98_EMS_STORE")) {
    if (*v == "memfd" && !has_memfd_store())
      fail("PC98_EMS_STORE=memfd: this host has no memory files; expected buffer");
    else if (*v == "memfd")
      s.ems_store = EmsStoreKind::memfd;
    else if (*v == "buffer")
      s.ems_store = EmsStoreKind::buffer;
    else
      fail("PC98_EMS_STORE=" + *v + ": expected memfd or buffer");
  }
  if (auto n = number_in("PC98_CONV_KB", 0, ConventionalMemory::kMaxKilobytes))
    s.conventional_kb = uint32_t(*n);

  s.drives[0] = start_directory;
  for (int d = 0; d < Settings::kDriveCount; ++d) {
    std::string name = std::string("PC98_DRIVE_") + char('A' + d);
    if (auto v = get(name.c_str())) {
      if (!is_directory(*v))
        fail(name + "=" + *v + ": not a directory");
      else
        s.drives[d] = *v;
    }
  }
  // B: reaches the user's own files on a fresh start: the home folder, unless PC98_DRIVE_B
  // names another. A HOME that is no directory leaves B: without one (no error: it is not
  // a machine setting).
  if (s.drives[1].empty()) {
    if (auto home = get("HOME"); home && !home->empty() && is_directory(*home)) s.drives[1] = *home;
  }
  flag("PC98_BUSMOUSE", s.bus_mouse);
  flag("PC98_MOUSEDRV", s.mouse_driver);
  flag("PC98_AVDRV", s.av_driver);
  if (auto v = get("PC98_BOARD86"); v && *v == "none")
    s.board86_id = std::nullopt;
  else if (auto n = number_in("PC98_BOARD86", 0, 255))
    s.board86_id = uint8_t(*n);
  if (auto n = number_in("PC98_BOARD86_IRQ", 0, 3)) s.board86_irq_setting = uint8_t(*n);
  if (auto v = get("PC98_AUDIO_OUT")) {
    if (v->empty()) fail("PC98_AUDIO_OUT is empty: expected a WAV file to write");
    s.audio_out_path = *v;
  }
  if (auto v = get("PC98_AUDIO_IN")) {
    if (!is_readable_file(*v))
      fail("PC98_AUDIO_IN=" + *v + ": no such file");
    else
      s.audio_in_path = *v;
  }
  if (auto n = number_in("PC98_SCALE", 1, 8)) s.scale = uint32_t(*n);
  return result;
}

}  // namespace pc98
