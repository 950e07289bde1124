#include "formats/commands/file_commands.hpp"

#include <cstring>

#include "core/options.hpp"
#include "edit/commands/picking.hpp"
#include "formats/pvi_file.hpp"
#include "formats/raw_file.hpp"
#include "formats/vx_file.hpp"
#include "formats/wave_file.hpp"
#include "sound/pcm_device.hpp"
#include "tracks/current_track.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/file_selector.hpp"
#include "ui/widgets.hpp"
#include "view/main_screen.hpp"

namespace {

// The progress note: the message box's panel with its text further right.
constexpr int16_t kProgressColumnOffset = 13;
// With VX and PVI marked: a region is saved only as PC8, PHL or WAV.
constexpr uint8_t kRegionMarkedTypes = (1 << kTypeVx) | (1 << kTypePvi);

ErrorCode read_pc8(const char* name) { return read_raw_file(name, 8); }
ErrorCode read_phl(const char* name) { return read_raw_file(name, 16); }

// The readers by file type.
constexpr ErrorCode (*kReaders[kFileTypes])(const char* name) = {read_vx_file, read_pvi_file, read_pc8,
                                                                 read_phl, read_wave_file};

// After a load the selector offers the type the document now has, so that the next save
// rewrites the file in its own format rather than writing VX bytes under a WAV's name. A
// PVI bank becomes a new document named UNTITLED.VX: VX is its type.
void take_loaded_type(uint8_t type) { file_type = type == kTypePvi ? kTypeVx : type; }

// The writers of a range [start, end) of the current track by file type; VX and PVI write
// the whole document and take no range.
ErrorCode write_range(uint8_t type, const char* name, uint32_t start, uint32_t end) {
  switch (type) {
    case kTypePc8:
      return write_raw_file(name, 8, start, end);
    case kTypePhl:
      return write_raw_file(name, 16, start, end);
    case kTypeWav:
      return write_wave_file(name, start, end);
  }
  return error_code::kNone;  // VX and PVI take no range: nothing is written, nothing reported
}

ErrorCode write_document(uint8_t type, const char* name) {
  switch (type) {
    case kTypeVx:
      return write_vx_file(name);
    case kTypePvi:
      return write_pvi_file(name);
  }
  return write_range(type, name, 0, current_entry().length);
}

// The readers and writers may set the current file name themselves: they get a copy.
struct NameCopy {
  char bytes[kFileNameBytes];
  NameCopy() { std::memcpy(bytes, current_file_name, sizeof bytes); }
};

// The start-up readers in their order, by the extension they look for and their type.
constexpr const char* kStartupExtensions[kFileTypes] = {".VX", ".PVI", ".PC8", ".PHL", ".WAV"};

}  // namespace

void load_command() {
  char confirmation[] = "    ファイルを読み込みます";
  if (select_file("再生開始", current_file_name, confirmation, 0) != 0) return;
  draw_panel(kBoxX0, kBoxY0, kBoxX1, kBoxY1, "読み込み中", kProgressColumnOffset, kBoxTextRowOffset);
  // Nothing may play or record from the work area while it is replaced.
  pcm_stop();
  NameCopy name;
  auto type = uint8_t(file_type % kFileTypes);
  ErrorCode result = kReaders[type](name.bytes);
  if (result == error_code::kNone) take_loaded_type(type);
  show_error(result);
  draw_main_screen();
}

void save_command() {
  char confirmation[] = "    ファイルを書き込みます";
  if (select_file("保存開始", current_file_name, confirmation, 0) != 0) return;
  draw_panel(kBoxX0, kBoxY0, kBoxX1, kBoxY1, "書き込み中", kProgressColumnOffset, kBoxTextRowOffset);
  pcm_stop();
  NameCopy name;
  show_error(write_document(file_type, name.bytes));
  draw_main_screen();
}

void save_region_command() {
  int32_t start = 0, last = 0;
  if (pick_range("指定領域保存", &start, &last) != 0) return;
  // The frame at the picked end is included; on an empty track (where 0 is picked) and past
  // an odd last byte nothing beyond the track's data is written.
  uint32_t end = uint32_t(last) + frame_bytes;
  if (end > current_entry().length) end = current_entry().length;
  char confirmation[] = "      指定領域を保存します";
  if (select_file("保存開始", current_file_name, confirmation, kRegionMarkedTypes) != 0) return;
  pcm_stop();
  NameCopy name;
  show_error(write_range(file_type, name.bytes, uint32_t(start), end));
  draw_main_screen();
}

ErrorCode load_startup_file() {
  prepare_track(PT_CLEAR_ALL | PT_INIT_ENTRY);
  // The extensions are those of the name as given: a reader that renames the document (a
  // PVI bank becomes UNTITLED.VX) does not keep the later readers from running.
  NameCopy given;
  ErrorCode result = error_code::kNone;
  for (uint8_t type = 0; type < kFileTypes; ++type) {
    if (std::strstr(given.bytes, kStartupExtensions[type]) == nullptr) continue;
    NameCopy name = given;
    result = kReaders[type](name.bytes);
    if (result == error_code::kNone) take_loaded_type(type);
  }
  return result;
}
