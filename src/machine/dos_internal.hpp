// What the DOS stand-in's files share: path splitting, name comparison, DOS time stamps and
// attributes, and the handle and critical-error constants. Not for the program.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "machine/dos.hpp"
#include "machine/sjis.hpp"

namespace pc98::dos_detail {
constexpr uint16_t kStdin = 0, kStdout = 1, kStderr = 2, kFirstFileHandle = 5;
constexpr int kMaxCriticalRetries = 1000;
constexpr uint8_t kCtrlC = 0x03;
// The host's page: writes that end on page-aligned file positions cost what whole pages cost.
constexpr uint64_t kHostPageBytes = 4096;

// INT 24h: AH bit 0 = writing, bits 3-5 = fail, retry and ignore allowed; AL = drive.
constexpr uint8_t kCriticalWriting = 0x01, kCriticalAllowAll = 0x38;
constexpr uint8_t kCriticalIgnore = 0, kCriticalRetry = 1, kCriticalAbort = 2;

// The drive letter a path starts with (or -1), and its last component as split_path gives it
// when the path does not end in a separator (else empty), without copying anything.
inline int path_drive(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && std::isalpha(uint8_t(p[0])) ? std::toupper(uint8_t(p[0])) - 'A' : -1;
}
inline std::string_view last_path_part(std::string_view p) {
  if (path_drive(p) >= 0) p.remove_prefix(2);
  size_t start = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    uint8_t c = uint8_t(p[i]);
    if (is_sjis_lead(c) && i + 1 < p.size())
      ++i;
    else if (c == '\\' || c == '/')
      start = i + 1;
  }
  return p.substr(start);
}

// Splits a DOS path into its drive (or -1) and components, "\" and "/" both separating;
// a separator byte that is the second byte of a double-byte character does not count.
struct SplitPath {
  int drive = -1;
  bool absolute = false;
  std::vector<std::string> parts;
};

inline SplitPath split_path(const char* path) {
  SplitPath out;
  std::string_view p(path);
  out.drive = path_drive(p);
  if (out.drive >= 0) p.remove_prefix(2);
  std::string current;
  bool first = true;
  for (size_t i = 0; i < p.size(); ++i) {
    uint8_t c = uint8_t(p[i]);
    if (is_sjis_lead(c) && i + 1 < p.size()) {
      current.push_back(char(c));
      current.push_back(p[++i]);
      first = false;
      continue;
    }
    if (c == '\\' || c == '/') {
      if (first) out.absolute = true;
      if (!current.empty()) out.parts.push_back(current);
      current.clear();
    } else {
      current.push_back(char(c));
    }
    first = false;
  }
  if (!current.empty()) out.parts.push_back(current);
  return out;
}

inline bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(uint8_t(a[i])) != std::tolower(uint8_t(b[i]))) return false;
  }
  return true;
}

inline uint16_t dos_time(const struct tm& t) {
  return uint16_t((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}
inline uint16_t dos_date(const struct tm& t) {
  int year = std::clamp(t.tm_year + 1900 - 1980, 0, 127);
  return uint16_t((year << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
}

// DOS's read-only attribute is the file's mode without write bits (not what the user may
// do: root may write anything).
inline bool is_read_only(const std::string& host_path) {
  struct stat st {};
  return ::stat(host_path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) && (st.st_mode & 0222) == 0;
}

inline uint8_t attribute_of(const std::string& host_path, const std::string& host_name,
                            const struct stat& st) {
  uint8_t a = S_ISDIR(st.st_mode) ? dos_attr::kDirectory : dos_attr::kArchive;
  if (is_read_only(host_path)) a |= dos_attr::kReadOnly;
  if (!host_name.empty() && host_name[0] == '.') a |= dos_attr::kHidden;
  return a;
}

}  // namespace pc98::dos_detail
