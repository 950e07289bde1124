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

// A value a variable may take, by its name.
template <typename T>
struct Named {
  const char* name;
  T value;
};

constexpr Named<HostKind> kHostNames[] = {{"sdl", HostKind::sdl}, {"headless", HostKind::headless}};
constexpr Named<EmsStoreKind> kEmsStoreNames[] = {{"memfd", EmsStoreKind::memfd},
                                                  {"buffer", EmsStoreKind::buffer}};

// The devices a variable of 0 (absent) or 1 (present) leaves out or keeps, in reading order.
struct DeviceFlag {
  const char* variable;
  bool Settings::*present;
};
constexpr DeviceFlag kDeviceFlags[] = {
    {"PC98_BUSMOUSE", &Settings::bus_mouse},
    {"PC98_MOUSEDRV", &Settings::mouse_driver},
    {"PC98_AVDRV", &Settings::av_driver},
};

// The variables as read through the lookup, and the first thing found wrong with them: that
// one is reported, the rest of the settings are still read.
class Reader {
 public:
  explicit Reader(const EnvLookup& lookup, std::string& error) : lookup_(lookup), error_(error) {}

  std::optional<std::string> get(const char* name) const {
    const char* v = lookup_(name);
    if (!v) return std::nullopt;
    return std::string(v);
  }

  bool says_none(const char* name) const { return get(name) == "none"; }

  void fail(const std::string& message) {
    if (error_.empty()) error_ = message;
  }

  std::optional<long> number_in(const char* name, long lo, long hi) {
    auto v = get(name);
    if (!v) return std::nullopt;
    auto n = parse_number(*v);
    if (!n || *n < lo || *n > hi) {
      fail(std::string(name) + "=" + *v + ": expected a number from " + std::to_string(lo) + " to " +
           std::to_string(hi));
      return std::nullopt;
    }
    return n;
  }

  void flag(const char* name, bool& out) {
    auto v = get(name);
    if (!v) return;
    if (*v == "0")
      out = false;
    else if (*v == "1")
      out = true;
    else
      fail(std::string(name) + "=" + *v + ": expected 0 (absent) or 1 (present)");
  }

  // One of the table's names, or nothing when the variable is not set.
  template <typename T, size_t N>
  std::optional<T> choice(const char* name, const Named<T> (&table)[N]) {
    std::optional<std::string> value = get(name);
    if (!value) return std::nullopt;
    for (const Named<T>& n : table)
      if (*value == n.name) return n.value;
    std::string expected;
    for (size_t i = 0; i < N; ++i) expected += std::string(i == 0 ? "" : " or ") + table[i].name;
    fail(std::string(name) + "=" + *value + ": expected " + expected);
    return std::nullopt;
  }

  // A file that must exist, or nothing when the variable is not set.
  std::optional<std::string> existing_file(const char* name) {
    auto v = get(name);
    if (!v) return std::nullopt;
    if (is_readable_file(*v)) return v;
    fail(std::string(name) + "=" + *v + ": no such file");
    return std::nullopt;
  }

 private:
  const EnvLookup& lookup_;
  std::string& error_;
};

void read_host(Reader& in, Settings& s) {
  if (auto host = in.choice("PC98_HOST", kHostNames)) s.host = *host;
  if (auto script = in.existing_file("PC98_SCRIPT")) s.script_path = *script;
}

void read_memory(Reader& in, Settings& s) {
  if (in.says_none("PC98_EMS_PAGES"))
    s.ems_pages = std::nullopt;
  else if (auto n = in.number_in("PC98_EMS_PAGES", 0, 32768))
    s.ems_pages = uint16_t(*n);
  if (in.get("PC98_EMS_STORE") == "memfd" && !has_memfd_store())
    in.fail("PC98_EMS_STORE=memfd: this host has no memory files; expected buffer");
  else if (auto store = in.choice("PC98_EMS_STORE", kEmsStoreNames))
    s.ems_store = *store;
  if (auto n = in.number_in("PC98_CONV_KB", 0, ConventionalMemory::kMaxKilobytes))
    s.conventional_kb = uint32_t(*n);
}

void read_drives(Reader& in, Settings& s, const std::string& start_directory) {
  s.drives[0] = start_directory;
  for (int d = 0; d < Settings::kDriveCount; ++d) {
    std::string name = std::string("PC98_DRIVE_") + char('A' + d);
    if (auto v = in.get(name.c_str())) {
      if (!is_directory(*v))
        in.fail(name + "=" + *v + ": not a directory");
      else
        s.drives[d] = *v;
    }
  }
  // B: reaches the user's own files on a fresh start: the home folder, unless PC98_DRIVE_B
  // names another. A HOME that is no directory leaves B: without one (no error: it is not
  // a machine setting).
  if (s.drives[1].empty()) {
    if (auto home = in.get("HOME"); home && !home->empty() && is_directory(*home)) s.drives[1] = *home;
  }
}

void read_devices(Reader& in, Settings& s) {
  for (const DeviceFlag& f : kDeviceFlags) in.flag(f.variable, s.*f.present);
  if (in.says_none("PC98_BOARD86"))
    s.board86_id = std::nullopt;
  else if (auto n = in.number_in("PC98_BOARD86", 0, 255))
    s.board86_id = uint8_t(*n);
  if (auto n = in.number_in("PC98_BOARD86_IRQ", 0, 3)) s.board86_irq_setting = uint8_t(*n);
}

void read_audio_files(Reader& in, Settings& s) {
  if (auto v = in.get("PC98_AUDIO_OUT")) {
    if (v->empty()) in.fail("PC98_AUDIO_OUT is empty: expected a WAV file to write");
    s.audio_out_path = *v;
  }
  if (auto v = in.existing_file("PC98_AUDIO_IN")) s.audio_in_path = *v;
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
  Reader in(lookup, result.error);
  read_host(in, s);
  read_memory(in, s);
  read_drives(in, s, start_directory);
  read_devices(in, s);
  read_audio_files(in, s);
  if (auto n = in.number_in("PC98_SCALE", 1, 8)) s.scale = uint32_t(*n);
  return result;
}

}  // namespace pc98
