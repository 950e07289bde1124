/*
 * Wraps DOS calls so that most failures come back as plain return values. Open, create, close,
 * read and write each loop: on an error they ask disk_error_prompt, repeat the call if it answers
 * 1, and otherwise return the DOS code. The prompt borrows the text screen, polls the key state in
 * low memory and calls g_prompt_wait between polls. The remaining calls are tried once. With
 * install_break_handlers in effect, a critical disk error also arrives as a failed call.
 */
#include "dos/file_services.hpp"

#include <algorithm>
#include <cstring>

#include "machine/bios.hpp"
#include "machine/int21.hpp"
#include "machine/io.hpp"

uint16_t disk_error_prompt_enabled = 1;

namespace {

constexpr uint16_t kTextCodes = 0x0000, kTextCodesSave = 0x1000, kTextAttributes = 0x2000,
                   kTextAttributesSave = 0x3000, kTextBlockBytes = 4096;
constexpr size_t kPromptNameChars = 79;
// Offsets in low memory of the bytes whose bits show ESC and RETURN held down.
constexpr uint16_t kEscByte = 0x052A, kReturnByte = 0x052D;
constexpr uint8_t kEscBit = 0x01, kReturnBit = 0x10;

// The prompt's name area: the failing file's name, cut at 79 characters, "$"-terminated.
char g_prompt_name[kPromptNameChars + 2];
PromptWait g_prompt_wait = pc98::idle;

// Ctrl-C / STOP: ignored. Critical error: fail the DOS call (AL = 3).
void break_handler() {}
// The failed call returns to its caller with the carry flag set, so it takes the normal error
// path.
void critical_error_handler(pc98::Registers& regs) { regs.set_al(3); }

// Null means that no retry is offered for this code. The texts end in "$" because the DOS print
// call stops there.
const char* prompt_reason(uint16_t code) {
  switch (code) {
    case 2:
      return "ファイル名が無効です》$";
    case 3:
      return "パスが見つかりません》$";
    case 5:
      return "アクセスが否定されました》$";
  }
  return nullptr;
}

}  // namespace

void reset_file_services_state() {
  disk_error_prompt_enabled = 1;
  g_prompt_wait = pc98::idle;
}

// Null becomes idle here, since the prompt calls the pointer without a test.
void set_disk_error_prompt_wait(PromptWait wait) { g_prompt_wait = wait ? wait : pc98::idle; }

// Returns 1 to try again and 0 to give up. A code without a reason text still saves and restores
// the screen, but asks nothing and returns 0.
uint16_t disk_error_prompt(const char* name, uint16_t code) {
  if (disk_error_prompt_enabled == 0) return 0;
  uint8_t* text = pc98::far_pointer(0xA000, 0, 0x4000);
  // The copies go to other parts of text memory, so whatever stood at offsets 1000h and 3000h is
  // overwritten.
  std::memcpy(text + kTextCodesSave, text + kTextCodes, kTextBlockBytes);
  std::memcpy(text + kTextAttributesSave, text + kTextAttributes, kTextBlockBytes);
  pc98::int18_graphics_off();

  uint16_t result = 0;
  if (const char* reason = prompt_reason(code)) {
    size_t n = 0;
    // A "$" inside the name would end the printing there, so the copy stops at it too.
    while (n < kPromptNameChars && name[n] != '\0' && name[n] != '$') {
      g_prompt_name[n] = name[n];
      ++n;
    }
    g_prompt_name[n] = '$';
    pc98::int21_print_string("\x1b*\x1b[11;20Hディスクエラー  《$");
    pc98::int21_print_string(reason);
    pc98::int21_print_string("\x1b[13;24H$");
    pc98::int21_print_string(g_prompt_name);
    pc98::int21_print_string(
        "\x1b[15;20Hディスクを確認して、リターンキーを押して下さい。\x1b[16;"
        "20H　　　　ＥＳＣキーでキャンセルします。$");
    // The key bytes change only when the keyboard interrupt is served; with interrupts off the
    // loop below would never see a key.
    pc98::sti();
    const uint8_t* low = pc98::low_memory();
    // A key already down when the prompt appears (the RETURN that confirmed a load) is no
    // answer until it has come up: taken as one, a held RETURN retried at once, again and
    // again, with no time passing for its release.
    bool esc_held = low[kEscByte] & kEscBit, return_held = low[kReturnByte] & kReturnBit;
    for (;;) {
      bool esc = low[kEscByte] & kEscBit, enter = low[kReturnByte] & kReturnBit;
      // A held flag can only fall. If RETURN reads down, up, down over three polls, return_held
      // goes 1, 0, 0 and the third poll is taken as the answer.
      esc_held = esc_held && esc;
      return_held = return_held && enter;
      // ESC is tested first, so it wins when both keys are newly down.
      if (esc && !esc_held) {
        result = 0;
        break;
      }
      if (enter && !return_held) {
        result = 1;
        break;
      }
      g_prompt_wait();
    }
  }

  pc98::int18_graphics_on();
  std::memcpy(text + kTextCodes, text + kTextCodesSave, kTextBlockBytes);
  std::memcpy(text + kTextAttributes, text + kTextAttributesSave, kTextBlockBytes);
  return result;
}

// *handle receives AX either way, which is the error code after a failure; use it only when the
// result is 0.
uint16_t dos_open(const char* name, uint8_t mode, uint16_t* handle) {
  for (;;) {
    pc98::CarryResult r = pc98::int21_open(name, mode);
    *handle = r.ax;
    if (!r.carry) return 0;
    if (!disk_error_prompt(name, r.ax)) return r.ax;
  }
}

uint16_t dos_open_if_there(const char* name, uint8_t mode, uint16_t* handle) {
  pc98::CarryResult r = pc98::int21_open(name, mode);
  *handle = r.ax;
  return r.carry ? r.ax : 0;
}

uint16_t dos_create(const char* name, uint16_t attributes, uint16_t* handle) {
  for (;;) {
    pc98::CarryResult r = pc98::int21_create(name, attributes);
    *handle = r.ax;
    if (!r.carry) return 0;
    if (!disk_error_prompt(name, r.ax)) return r.ax;
  }
}

// DOS closes by handle; the name serves only the prompt.
uint16_t dos_close(uint16_t handle, const char* name) {
  for (;;) {
    pc98::CarryResult r = pc98::int21_close(handle);
    if (!r.carry) return 0;
    if (!disk_error_prompt(name, r.ax)) return r.ax;
  }
}

uint16_t dos_read(uint16_t handle, uint8_t* buffer, uint16_t count, const char* name, uint16_t* bytes_read) {
  // Cleared first, so that a read given up after an error reports 0 bytes.
  if (bytes_read) *bytes_read = 0;
  for (;;) {
    pc98::CarryResult r = pc98::int21_read(handle, buffer, count);
    if (!r.carry) {
      if (bytes_read) *bytes_read = r.ax;
      return 0;
    }
    if (!disk_error_prompt(name, r.ax)) return r.ax;
  }
}

uint16_t dos_write(uint16_t handle, const uint8_t* buffer, uint16_t count, const char* name) {
  for (;;) {
    pc98::CarryResult r = pc98::int21_write(handle, buffer, count);
    // DOS reports a full disk as a short count without carry. That gets its own code and no
    // prompt.
    if (!r.carry) return r.ax == count ? 0 : kDosShortWrite;
    if (!disk_error_prompt(name, r.ax)) return r.ax;
  }
}

uint32_t dos_copy_bytes(uint16_t destination, uint16_t source, uint32_t count, uint16_t piece_bytes) {
  pc98::CopyResult r = pc98::int21_copy(destination, source, count, piece_bytes);
  // The cap at count keeps a caller that subtracts the result from going below zero.
  return r.carry ? 0 : std::min(r.bytes, count);
}

uint16_t dos_seek(uint16_t handle, uint8_t method, uint32_t offset) {
  pc98::SeekResult r = pc98::int21_seek(handle, method, offset);
  return r.carry ? r.ax : 0;
}

// Seeking to the end returns the size as a position in DX:AX: DX 1 and AX 2 make 65538. The second
// seek leaves the file at its start, so an earlier position is lost.
uint32_t dos_file_size(uint16_t handle) {
  pc98::SeekResult end = pc98::int21_seek(handle, 2, 0);
  if (end.carry) return kDosNoSize;
  uint32_t size = (uint32_t(end.dx) << 16) | end.ax;
  pc98::int21_seek(handle, 0, 0);
  return size;
}

uint16_t dos_delete(const char* name) {
  pc98::CarryResult r = pc98::int21_delete(name);
  return r.carry ? r.ax : 0;
}

void dos_close_quietly(uint16_t handle, const char* name) { static_cast<void>(dos_close(handle, name)); }
void dos_delete_quietly(const char* name) { static_cast<void>(dos_delete(name)); }

uint16_t dos_rename(const char* old_name, const char* new_name) {
  pc98::CarryResult r = pc98::int21_rename(old_name, new_name);
  return r.carry ? r.ax : 0;
}

uint16_t dos_allocate(uint16_t paragraphs, uint16_t* segment) {
  uint16_t largest = 0;
  pc98::CarryResult r = pc98::int21_allocate(paragraphs, &largest);
  // On failure the caller gets the largest free block, in paragraphs, in place of a segment.
  if (r.carry) {
    *segment = largest;
    return r.ax;
  }
  *segment = r.ax;
  return 0;
}

void get_current_directory(char* buffer) {
  uint8_t drive = pc98::int21_current_drive();
  buffer[0] = char('A' + drive);
  buffer[1] = ':';
  buffer[2] = '\\';
  buffer[3] = '\0';
  pc98::int21_get_current_directory(0, buffer + 3);
  // DOS gives the path without drive or leading backslash. The root is therefore empty and stays
  // "A:\", while DATA becomes "A:\DATA\".
  if (buffer[3] != '\0') {
    // The path with its NUL takes at most 64 bytes, so the NUL moves to index 67 at the latest.
    for (size_t i = 3; i < 3 + 64; ++i) {
      if (buffer[i] == '\0') {
        buffer[i] = '\\';
        buffer[i + 1] = '\0';
        break;
      }
    }
  }
}

uint16_t change_directory(const char* path) {
  pc98::CarryResult r = pc98::int21_change_directory(path);
  return r.carry ? r.ax : 0;
}

uint16_t select_drive(uint8_t drive) { return pc98::int21_select_drive(drive); }

uint64_t dos_free_space(uint8_t drive_1_based) {
  pc98::DiskFreeResult r = pc98::int21_disk_free(drive_1_based);
  if (r.ax == 0xFFFF) return 0;
  // Sectors per cluster times free clusters times bytes per sector: 4 * 1000 * 1024 gives 4096000.
  // The first factor is widened so that the product is formed in 64 bits.
  return uint64_t(r.ax) * r.bx * r.cx;
}

// DOS writes each match into the transfer area, here the static record, and finds the next one
// from the search state kept in it. Each entry is therefore copied out before the next call, and
// the record is left unaltered. The previous transfer area is put back at the end. Matches beyond
// capacity are dropped, and no match gives 0.
uint16_t find_files(const char* pattern, uint16_t attributes, FileListEntry* entries, uint16_t capacity) {
  static FileListEntry record;
  uint8_t* saved_dta = pc98::int21_get_dta();
  pc98::int21_set_dta(record.bytes);
  uint16_t count = 0;
  pc98::CarryResult r = pc98::int21_find_first(pattern, attributes);
  while (!r.carry && count < capacity) {
    entries[count++] = record;
    r = pc98::int21_find_next();
  }
  pc98::int21_set_dta(saved_dta);
  return count;
}

// memmove allows destination and name to be the same buffer. It needs room for the name, the dot,
// the extension and the NUL.
void add_default_extension(char* destination, const char* name, const char* extension) {
  if (std::strchr(name, '.')) {
    std::memmove(destination, name, std::strlen(name) + 1);
    return;
  }
  size_t n = std::strlen(name);
  std::memmove(destination, name, n);  // NOLINT(bugprone-not-null-terminated-result): the extension ends it
  destination[n] = '.';
  std::strcpy(destination + n + 1, extension);
}

// The length is taken before anything is written, so this also works in place. Both "SONG.VX" and
// "SONG" with "PVI" become "SONG.PVI".
void replace_extension(char* destination, const char* name, const char* extension) {
  const char* dot = std::strchr(name, '.');
  size_t n = dot ? size_t(dot - name) : std::strlen(name);
  std::memmove(destination, name, n);  // NOLINT(bugprone-not-null-terminated-result): the extension ends it
  destination[n] = '.';
  std::strcpy(destination + n + 1, extension);
}

// Vector 23h is DOS's Ctrl-C exit and 24h its critical-error handler. Without the second, DOS
// would put its own question on the screen instead of failing the call.
void install_break_handlers() {
  pc98::int21_set_vector(0x23, pc98::code_address(&break_handler));
  pc98::int21_set_vector(0x24, pc98::code_address(&critical_error_handler));
}
