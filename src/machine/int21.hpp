// INT 21h: the DOS services the program calls, their results and the DOS records they
// use. The program includes this, not the DOS device (machine/dos.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/types.hpp"

namespace pc98 {

namespace dos_error {
constexpr uint16_t kInvalidFunction = 0x01, kFileNotFound = 0x02, kPathNotFound = 0x03,
                   kTooManyOpenFiles = 0x04, kAccessDenied = 0x05, kInvalidHandle = 0x06,
                   kNotEnoughMemory = 0x08, kInvalidDrive = 0x0F, kNotSameDevice = 0x11, kNoMoreFiles = 0x12,
                   kSeekError = 0x19, kFailOnInt24 = 0x53;
}  // namespace dos_error

namespace dos_attr {
constexpr uint8_t kReadOnly = 0x01, kHidden = 0x02, kSystem = 0x04, kVolume = 0x08, kDirectory = 0x10,
                  kArchive = 0x20;
}  // namespace dos_attr

// The 43-byte record that find first/next write at the DTA.
namespace find_record {
constexpr size_t kSize = 43;
constexpr size_t kReserved = 0, kAttribute = 21, kTime = 22, kDate = 24, kFileSize = 26, kName = 30;
}  // namespace find_record

struct SeekResult {
  bool carry = false;
  uint16_t ax = 0;  // error code, or the low word of the new position
  uint16_t dx = 0;  // high word of the new position
};

// 36h: sectors per cluster (AX; FFFFh = no such drive), free clusters (BX), bytes per
// sector (CX), clusters in all (DX).
struct DiskFreeResult {
  uint16_t ax = 0xFFFF, bx = 0, cx = 0, dx = 0;
};

// The machine's copy between two open files: how many bytes it copied, or an invalid handle.
struct CopyResult {
  bool carry = false;
  uint16_t error = 0;
  uint32_t bytes = 0;
};

// The services, as the program calls them (each one is a machine call).
CarryResult int21_open(const char* name, uint8_t mode);
CarryResult int21_create(const char* name, uint16_t attributes);
CarryResult int21_close(uint16_t handle);
CarryResult int21_read(uint16_t handle, uint8_t* buffer, uint16_t count);
CarryResult int21_write(uint16_t handle, const uint8_t* buffer, uint16_t count);
// No DOS function: the machine copies up to `count` bytes from the source's position to the
// destination's in the host, both positions advanced, as reads and writes of `piece_bytes`
// would; it stops after a whole number of pieces unless it copied all or the host stopped it
// (a full disk). It may copy fewer bytes than asked, or none: the program then reads and
// writes the rest itself, and whatever could fail or differ there fails there. It takes the
// time of those reads and writes, none when it copies nothing.
CopyResult int21_copy(uint16_t destination, uint16_t source, uint32_t count, uint16_t piece_bytes);
SeekResult int21_seek(uint16_t handle, uint8_t method, uint32_t offset);
CarryResult int21_delete(const char* name);
CarryResult int21_rename(const char* old_name, const char* new_name);
CarryResult int21_change_directory(const char* path);
CarryResult int21_get_current_directory(uint8_t drive_1_based, char* buffer64);
uint8_t int21_current_drive();
uint8_t int21_select_drive(uint8_t drive);
DiskFreeResult int21_disk_free(uint8_t drive_1_based);
void int21_set_dta(uint8_t* dta);
uint8_t* int21_get_dta();
CarryResult int21_find_first(const char* pattern, uint16_t attributes);
CarryResult int21_find_next();
// 48h, 49h, 4Ah: on failure *bx receives the largest free block in paragraphs.
CarryResult int21_allocate(uint16_t paragraphs, uint16_t* bx);
CarryResult int21_free(uint16_t segment);
CarryResult int21_resize(uint16_t segment, uint16_t paragraphs, uint16_t* bx);
void int21_set_vector(uint8_t n, FarPtr handler);
FarPtr int21_get_vector(uint8_t n);
void int21_output_char(uint8_t character);
// 09h: the string ends at its first '$'.
void int21_print_string(const char* text);
// 08h: waits for a key; Ctrl-C runs INT 23h first.
uint8_t int21_input_no_echo();
[[noreturn]] void int21_exit(uint8_t status);
// A variable of the program's environment block, or nullptr.
const char* dos_getenv(const char* name);

}  // namespace pc98
