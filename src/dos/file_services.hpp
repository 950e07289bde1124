// The program's file and directory access: thin wrappers of DOS (INT 21h). Open, create,
// close, read and write offer the user a retry on the text screen when DOS reports error 2,
// 3 or 5; every other error is returned at once.
#pragma once

#include <cstdint>

#include "machine/bytes.hpp"

// 1 = errors 2, 3 and 5 show the disk-error prompt; 0 = they are returned at once.
extern uint16_t disk_error_prompt_enabled;

constexpr uint16_t kDosShortWrite = 0xFFFF;
constexpr uint32_t kDosNoSize = 0xFFFFFFFF;

// One directory entry as find first/next return it: the 43-byte DOS record and one more byte.
struct FileListEntry {
  static constexpr size_t kSize = 44;
  static constexpr size_t kAttributeAt = 21, kTimeAt = 22, kDateAt = 24, kSizeAt = 26, kNameAt = 30;
  static constexpr uint8_t kDirectory = 0x10, kVolume = 0x08, kSystem = 0x04, kHidden = 0x02,
                           kReadOnly = 0x01, kArchive = 0x20;

  uint8_t bytes[kSize];

  uint8_t attribute() const { return bytes[kAttributeAt]; }
  uint16_t time() const { return pc98::get_le16(bytes + kTimeAt); }
  uint16_t date() const { return pc98::get_le16(bytes + kDateAt); }
  uint32_t size() const { return pc98::get_le32(bytes + kSizeAt); }
  const char* name() const { return reinterpret_cast<const char*>(bytes + kNameAt); }
};
static_assert(sizeof(FileListEntry) == FileListEntry::kSize);

[[nodiscard]] uint16_t dos_open(const char* name, uint8_t mode, uint16_t* handle);
// The same without the disk-error prompt, for a file that may well not be there: its absence
// is an answer, not an error for the user.
[[nodiscard]] uint16_t dos_open_if_there(const char* name, uint8_t mode, uint16_t* handle);
[[nodiscard]] uint16_t dos_create(const char* name, uint16_t attributes, uint16_t* handle);
[[nodiscard]] uint16_t dos_close(uint16_t handle, const char* name);
// 0 also at the end of the file; *bytes_read (when given) receives how many bytes came.
[[nodiscard]] uint16_t dos_read(uint16_t handle, uint8_t* buffer, uint16_t count, const char* name,
                                uint16_t* bytes_read = nullptr);
[[nodiscard]] uint16_t dos_write(uint16_t handle, const uint8_t* buffer, uint16_t count, const char* name);
// Up to `count` bytes from the source's position to the destination's, copied by the machine
// as reads and writes of `piece_bytes` each would copy them: how many it copied, possibly
// none. It never fails; what it leaves, the caller reads and writes itself.
[[nodiscard]] uint32_t dos_copy_bytes(uint16_t destination, uint16_t source, uint32_t count,
                                      uint16_t piece_bytes);
[[nodiscard]] uint16_t dos_seek(uint16_t handle, uint8_t method, uint32_t offset);
[[nodiscard]] uint32_t dos_file_size(uint16_t handle);
[[nodiscard]] uint16_t dos_delete(const char* name);
// For a file whose outcome is already decided (one only read, or one given up after a
// failure that is being reported): what its close or delete could say changes nothing the
// caller reports.
void dos_close_quietly(uint16_t handle, const char* name);
void dos_delete_quietly(const char* name);
[[nodiscard]] uint16_t dos_rename(const char* old_name, const char* new_name);
[[nodiscard]] uint16_t dos_allocate(uint16_t paragraphs, uint16_t* segment);
// Drive letter, ":\", the directory and a closing "\" below the root (buffer: 70 bytes).
void get_current_directory(char* buffer);
[[nodiscard]] uint16_t change_directory(const char* path);
uint16_t select_drive(uint8_t drive);
// Bytes free for new files on the drive (1 = A:), or 0 when DOS cannot tell.
[[nodiscard]] uint64_t dos_free_space(uint8_t drive_1_based);
[[nodiscard]] uint16_t find_files(const char* pattern, uint16_t attributes, FileListEntry* entries,
                                  uint16_t capacity);
void add_default_extension(char* destination, const char* name, const char* extension);
void replace_extension(char* destination, const char* name, const char* extension);
void install_break_handlers();
[[nodiscard]] uint16_t disk_error_prompt(const char* name, uint16_t code);
// How the prompt waits for RETURN or ESC: the machine's idle until the program sets its own
// wait for the user, which also sees the window being closed.
using PromptWait = void (*)();
void set_disk_error_prompt_wait(PromptWait wait);

void reset_file_services_state();
