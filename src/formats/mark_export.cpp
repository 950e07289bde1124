#include "formats/mark_export.hpp"

#include <cstring>

#include "core/options.hpp"
#include "dos/file_services.hpp"
#include "machine/sjis.hpp"
#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";
constexpr char kMarkFileName[] = "MARKADRS.TXT";
constexpr char kHeading[] = "ファイル名      開始アドレス            終了アドレス\r\n";
// Every build of the program has its narrow literals in Shift-JIS (a katakana is two bytes);
// a tool that reads the source as UTF-8 (clang-tidy, clangd) sees a longer heading.
constexpr bool kLiteralsInShiftJis = sizeof "ア" == 3;
static_assert(!kLiteralsInShiftJis || sizeof kHeading - 1 == kMarkHeadingBytes);
constexpr uint8_t kWriteAccess = 1;
constexpr uint8_t kFromStart = 0, kFromEnd = 2;
constexpr uint16_t kFileNotFound = 2, kPathNotFound = 3;
constexpr size_t kNameChars = 12;

}  // namespace

void format_fixed_digits(char* buffer, int32_t value, int count, int base) {
  // Marks are never negative; should one be, its bits are shown rather than reading
  // outside the digit table.
  uint32_t v = uint32_t(value);
  for (int i = count - 1; i >= 0; --i) {
    buffer[i] = kDigits[v % uint32_t(base)];
    v /= uint32_t(base);
  }
}

void build_mark_line(char* line, const char* file_name, int32_t loop_start, int32_t loop_end) {
  std::memset(line, ' ', kMarkLineBytes - 2);
  // The name's first 12 bytes, never half a double-byte character: the text stays Shift-JIS.
  std::memcpy(line, file_name, pc98::sjis_whole_prefix(file_name, kNameChars));
  format_fixed_digits(line + 16, loop_start, 8, 10);
  line[24] = '(';
  format_fixed_digits(line + 25, loop_start, 7, 16);
  std::memcpy(line + 32, "H)", 2);  // NOLINT(bugprone-not-null-terminated-result): a fixed-width line
  format_fixed_digits(line + 40, loop_end, 8, 10);
  line[48] = '(';
  format_fixed_digits(line + 49, loop_end, 7, 16);
  std::memcpy(line + 56, "H)", 2);  // NOLINT(bugprone-not-null-terminated-result): a fixed-width line
  line[58] = '\r';
  line[59] = '\n';
}

ErrorCode append_mark_addresses() {
  char path[kStartDirectoryBytes + sizeof kMarkFileName];
  size_t n = strnlen(start_directory, kStartDirectoryBytes - 1);
  std::memcpy(path, start_directory, n);
  std::memcpy(path + n, kMarkFileName, sizeof kMarkFileName);

  uint16_t saved = disk_error_prompt_enabled;
  disk_error_prompt_enabled = 0;
  uint16_t file = 0;
  uint16_t r = dos_open(path, kWriteAccess, &file);
  disk_error_prompt_enabled = saved;
  bool created = false;
  uint32_t kept = 0;
  if (r == 0) {
    kept = dos_file_size(file);
    if (kept == kDosNoSize || dos_seek(file, kFromEnd, 0) != 0) {
      dos_close_quietly(file, path);
      return kMarkFileCannotOpen;
    }
  } else if (r == kFileNotFound || r == kPathNotFound) {
    // Only a missing file is created: creating over one that exists but would not open
    // (read-only, say) would throw its lines away.
    if (dos_create(path, 0, &file) != 0) return kMarkFileCannotOpen;
    created = true;
  } else {
    return kMarkFileCannotOpen;
  }
  char line[kMarkLineBytes];
  build_mark_line(line, current_file_name, marks.loop_start, marks.loop_end);
  bool written = (!created || dos_write(file, reinterpret_cast<const uint8_t*>(kHeading), kMarkHeadingBytes,
                                        path) == 0) &&
                 dos_write(file, reinterpret_cast<const uint8_t*>(line), kMarkLineBytes, path) == 0;
  if (!written) {
    // A full or write-protected drive: the file goes back to what it held, no half line.
    const uint8_t nothing = 0;  // a write of no bytes sets the end of the file
    // (As far as the drive lets it: the write error is what is reported.)
    if (!created && dos_seek(file, kFromStart, kept) == 0)
      static_cast<void>(dos_write(file, &nothing, 0, path));
    dos_close_quietly(file, path);
    if (created) dos_delete_quietly(path);
    return kMarkFileWriteFailed;
  }
  return dos_close(file, path) == 0 ? error_code::kNone : kMarkFileWriteFailed;
}
