#include "ui/dialogs/file_selector.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/sjis.hpp"
#include "tracks/current_track.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"
#include "view/main_screen.hpp"

uint8_t file_type = kTypeVx;
const char* const kFileTypeLabels[kFileTypes] = {".VX", ".PVI", ".PC8", ".PHL", ".WAV"};
const char* const kFileTypeCodes[kFileTypes] = {"VX ", "PVI", "PC8", "PHL", "WAV"};
FileListEntry file_list[kFileListCapacity];
uint16_t list_count = 0;

using namespace selector_layout;

namespace {

constexpr uint8_t kBlack = 0, kPanel = 1, kField = 2, kCaption = 3, kThumb = 10, kHovered = 13, kMark = 14,
                  kText = 15;

// The page.
constexpr int16_t kPageTop = 72, kPageBottom = 380, kPageBottomLine = 377;
constexpr int16_t kPathX0 = 8, kPathY = 80, kPathX1 = 632;
constexpr int16_t kCaptionColumn = 2, kFieldColumn = 9, kFieldCells = 53;
// An entry's text columns.
constexpr int16_t kEntryColumns = 16;
constexpr uint8_t kFileMark = 0xA5;  // the half-width middle dot
// The scroll bar: the arrows, the track line and the thumb's 206 rows.
constexpr int16_t kArrowColumn = 78;
constexpr int16_t kUpY0 = 128, kUpY1 = 142, kDownY0 = 352, kDownY1 = 367;
constexpr int16_t kBarLineX = 623, kBarLineY0 = 144, kBarLineY1 = 354;
constexpr int16_t kThumbX0 = 625, kThumbX1 = 638, kThumbRows = 206;
constexpr uint16_t kUpArrow = 0x222C, kDownArrow = 0x222D;
// The thumb spans 14 rows from the first shown one, and the list scrolls down until its
// last row is the 14th of the page.
constexpr int16_t kScrollSpan = 14;
// The drive buttons A: .. H:, 16 pixels apart.
constexpr int kDrives = 8;
constexpr int16_t kDriveColumn = 64;
constexpr int16_t kDriveHitX0 = 510, kDriveHitX1 = 634, kDriveHitOrigin = 512;
// The bottom bar: the type buttons and the action button.
constexpr int16_t kTypeColumn = 4, kTypeColumnStep = 6;
constexpr int16_t kTypeHitX1 = 264;
constexpr int16_t kActionColumn = 64;

// A click takes the name of an entry with none of these (a volume label, a system file, a
// directory).
constexpr uint8_t kNotAFile = FileListEntry::kVolume | FileListEntry::kSystem | FileListEntry::kDirectory;
constexpr uint16_t kListedAttributes = FileListEntry::kDirectory | FileListEntry::kArchive;

bool is_directory(const FileListEntry& e) { return e.attribute() & FileListEntry::kDirectory; }

// The number of bytes of `text` that fit in `limit` bytes without cutting a double-byte
// character.
size_t whole_characters(const char* text, size_t limit) {
  size_t n = 0;
  while (text[n] != '\0') {
    size_t width = pc98::is_sjis_lead(uint8_t(text[n])) && text[n + 1] != '\0' ? 2 : 1;
    if (n + width > limit) break;
    n += width;
  }
  return n;
}

// The name with the type's code as its extension (replace) or as its default extension,
// written back into its own buffer. A name too long for the result gives up characters
// before the new extension rather than running past the buffer.
void set_extension(char* name, size_t name_bytes, const char* code, bool replace) {
  std::vector<char> result(std::strlen(name) + 8);
  if (replace)
    replace_extension(result.data(), name, code);
  else
    add_default_extension(result.data(), name, code);
  size_t length = std::strlen(result.data());
  if (length + 1 > name_bytes) {
    // Only an appended ".XXX" can make it longer than the name was.
    size_t tail = std::strlen(code) + 1;
    size_t stem = whole_characters(result.data(), name_bytes - 1 - tail);
    std::memmove(result.data() + stem, result.data() + length - tail, tail + 1);
  }
  std::memcpy(name, result.data(), std::strlen(result.data()) + 1);
}

int16_t entry_column(int idx) { return int16_t((idx % kListColumns) * kEntryColumns + 1); }
int16_t entry_row(int idx, int16_t first_row) {
  return int16_t((idx / kListColumns - first_row) * kEntryHeight + kListY0);
}
void draw_entry_name(int idx, int16_t first_row, uint8_t colour) {
  draw_text(int16_t(entry_column(idx) + 1), entry_row(idx, first_row), file_list[idx].name(), colour);
}

// The entry under the pointer, or -1.
int entry_at(int16_t px, int16_t py, int16_t first_row) {
  if (!(kListX0 < px && px < kListX1 && kListY0 < py && py < kListY1)) return -1;
  int idx = ((py - kListY0) / kEntryHeight) * kListColumns + (px - kListX0) / kEntryWidth +
            first_row * kListColumns;
  return idx < list_count ? idx : -1;
}

// Reads the directory: every directory, and every file whose name has the type's label.
void read_listing() {
  uint16_t found = find_files("*.*", kListedAttributes, file_list, kFileListCapacity);
  const char* label = kFileTypeLabels[file_type % kFileTypes];
  uint16_t kept = 0;
  for (uint16_t i = 0; i < found; ++i) {
    if (is_directory(file_list[i]) || std::strstr(file_list[i].name(), label) != nullptr)
      file_list[kept++] = file_list[i];
  }
  list_count = kept;
}

void draw_scroll_bar(int16_t first_row) {
  int rows = std::max((list_count + 4) / kListColumns, 1);
  int top = std::min(first_row * kThumbRows / rows, int(kThumbRows));
  int bottom = std::min((first_row + kScrollSpan) * kThumbRows / rows, int(kThumbRows));
  draw_button(kArrowX0, kUpY0, kArrowX1, kUpY1, 0);
  draw_char(kArrowColumn, kUpY0, kUpArrow, kCaption);
  draw_button(kArrowX0, kDownY0, kArrowX1, kDownY1, 0);
  draw_char(kArrowColumn, kDownY0, kDownArrow, kCaption);
  draw_line(kBarLineX, kBarLineY0, kBarLineX, kBarLineY1, kBlack);
  draw_frame(kThumbX0, int16_t(top + 145), kThumbX1, int16_t(bottom + 144), kThumb);
}

}  // namespace

void reset_file_selector_state() {
  file_type = kTypeVx;
  list_count = 0;
}

void draw_file_list(int16_t first_row, uint8_t marked_types, bool wait_for_release) {
  read_listing();
  hide_cursor();
  wait_vsync();
  draw_line(0, kPageTop, kScreenWidth - 1, kPageTop, kBlack);
  fill_rect(0, int16_t(kPageTop + 1), kScreenWidth - 1, kPageBottom, kPanel);
  draw_line(0, kPageBottomLine, kScreenWidth - 1, kPageBottomLine, kBlack);

  draw_button(kPathX0, kPathY, kPathX1, int16_t(kPathY + 16), 0);
  draw_button(kFieldX0, kFieldY0, kFieldX1, kFieldY1, 0);
  draw_text(kCaptionColumn, kPathY, "Path =", kCaption);
  draw_text(kCaptionColumn, kFieldY0, "File =", kCaption);
  char path[kStartDirectoryBytes];
  get_current_directory(path);
  draw_text(kFieldColumn, kPathY, path, kText);

  draw_scroll_bar(first_row);

  for (int i = 0; i < kDrives; ++i) {
    draw_button(int16_t(kDriveX0 + kDriveStep * i), kFieldY0,
                int16_t(kDriveX0 + kDriveWidth + kDriveStep * i), kFieldY1, 0);
    draw_char(int16_t(kDriveColumn + 2 * i), kFieldY0, uint16_t('A' + i), kCaption);
  }

  for (int j = 0; j < kListRows * kListColumns && first_row * kListColumns + j < list_count; ++j) {
    int idx = first_row * kListColumns + j;
    int16_t c = entry_column(j), y = int16_t((j / kListColumns) * kEntryHeight + kListY0);
    draw_char(c, y, is_directory(file_list[idx]) ? uint16_t('/') : kFileMark, kMark);
    draw_text(int16_t(c + 1), y, file_list[idx].name(), kText);
  }

  for (int i = 0; i < kFileTypes; ++i) {
    bool pressed = i == file_type;
    draw_button(int16_t(kTypeX0 + kTypeStep * i), kBarY0, int16_t(kTypeX0 + kTypeWidth + kTypeStep * i),
                kBarY1, pressed ? 1 : 0);
    draw_text(int16_t(kTypeColumn + kTypeColumnStep * i), int16_t(kBarY0 + (pressed ? 1 : 0)),
              kFileTypeLabels[i], (marked_types >> i) & 1 ? kCaption : kText);
  }
  if (wait_for_release) wait_release();
  show_cursor();
}

void show_file_field(const char* name) {
  hide_cursor();
  fill_cells(kFieldColumn, kFieldY0, kFieldCells, 16, kField);
  // A name longer than the field (one given on the command line) is shown as far as it fits.
  char shown[kFieldCells + 1];
  size_t n = whole_characters(name, kFieldCells);
  std::memcpy(shown, name, n);
  shown[n] = '\0';
  draw_text(kFieldColumn, kFieldY0, shown, kText);
  show_cursor();
}

namespace {

bool in_drive_buttons(int16_t px, int16_t py) {
  return kDriveHitX0 < px && px < kDriveHitX1 && kFieldY0 < py && py < kFieldY1;
}
bool on_up_arrow(int16_t px, int16_t py) { return px > kArrowX0 && kUpHitY0 < py && py < kUpHitY1; }
bool on_down_arrow(int16_t px, int16_t py) { return px > kArrowX0 && kDownHitY0 < py && py < kDownHitY1; }
bool in_name_field(int16_t px, int16_t py) {
  return kFieldHitX0 < px && px < kFieldX1 && kFieldY0 < py && py < kFieldY1;
}
bool on_action_button(int16_t px, int16_t py) { return kActionX0 < px && px < kActionX1 && py > kBarY0; }
bool on_type_buttons(int16_t px, int16_t py) {
  return kTypeX0 < px && px < kTypeHitX1 && kBarY0 < py && py < kBarY1;
}

// One open selector: the name it edits, the box it asks with, and where its page stands.
class Selector {
 public:
  Selector(char* name, size_t name_bytes, char* confirmation, uint8_t marked_types)
      : name_(name), name_bytes_(name_bytes), confirmation_(confirmation), marked_types_(marked_types) {}

  // 0 = confirmed, kCancelled = cancelled (the main screen repainted).
  int16_t run() {
    redraw();
    for (;;) {
      int16_t px = mouse_state.x, py = mouse_state.y;
      uint8_t buttons = mouse_state.buttons;
      int idx = entry_at(px, py, first_row_);
      light(idx);
      if (buttons == 0) {
        idle_for_input();
        continue;
      }
      if (buttons & kRightButton) {
        draw_main_screen();
        return kCancelled;
      }
      if (idx >= 0) {
        take_entry(file_list[idx]);
      } else if (in_drive_buttons(px, py)) {
        change_drive(px);
      } else if (on_up_arrow(px, py) && first_row_ > 0) {
        scroll(-1);
      } else if (on_down_arrow(px, py) && first_row_ < (list_count + 4) / kListColumns - kScrollSpan) {
        scroll(+1);
      } else if (in_name_field(px, py)) {
        edit_name();
      } else if (on_action_button(px, py)) {
        return ask();
      } else if (on_type_buttons(px, py)) {
        choose_type(px);
      } else {
        idle_for_input();
      }
    }
  }

 private:
  void redraw(bool wait_for_release = true) {
    draw_file_list(first_row_, marked_types_, wait_for_release);
    show_file_field(name_);
    hovered_ = -1;
  }

  // The entry under the pointer in its own colour, the one lit before in the plain one.
  void light(int idx) {
    if (idx < 0 || idx == hovered_) return;
    hide_cursor();
    wait_vsync();
    if (hovered_ >= 0) draw_entry_name(hovered_, first_row_, kText);
    draw_entry_name(idx, first_row_, kHovered);
    show_cursor();
    hovered_ = idx;
  }

  // A file's name goes into the field; a directory is entered.
  void take_entry(const FileListEntry& e) {
    if ((e.attribute() & kNotAFile) == 0) {
      size_t n = std::min(std::strlen(e.name()), name_bytes_ - 1);
      std::memcpy(name_, e.name(), n);
      name_[n] = '\0';
      show_file_field(name_);
    }
    if (is_directory(e)) {
      char directory[sizeof e.bytes];
      std::strcpy(directory, e.name());  // the listing is re-read below
      // A directory gone meanwhile: the listing stays where it is and shows that.
      static_cast<void>(change_directory(directory));
      redraw();
    }
    wait_release();
  }

  void change_drive(int16_t px) {
    // Left of A:'s button the drive number is -1, which is no drive.
    if (px >= kDriveHitOrigin) select_drive(uint8_t((px - kDriveHitOrigin) / kDriveStep));
    redraw();
  }

  // An arrow scrolls once per click, and again while it is held past the repeat delay.
  void scroll(int16_t rows) {
    first_row_ = int16_t(first_row_ + rows);
    redraw(false);
    wait_for_repeat_delay();
    let_held_buttons_settle();
  }

  void edit_name() {
    // The selector reads no keys: what was typed while it waited (an ESC, say) is not
    // meant for the field and would cancel the edit at once.
    flush_keyboard();
    edit_text(kFieldColumn, kFieldY0, name_, kFileNameChars);
    set_extension(name_, name_bytes_, kFileTypeCodes[file_type], false);
    show_file_field(name_);
    wait_release();  // a button still held would open the field again
  }

  // The box names the type; 0 = confirmed, kCancelled = not.
  int16_t ask() {
    std::memcpy(confirmation_, kFileTypeCodes[file_type], 3);
    if (confirm(confirmation_) == 0) return 0;
    draw_main_screen();
    return kCancelled;
  }

  void choose_type(int16_t px) {
    file_type = uint8_t((px - kTypeX0) / kTypeStep);
    set_extension(name_, name_bytes_, kFileTypeCodes[file_type], true);
    first_row_ = 0;
    redraw();
  }

  char* name_;
  size_t name_bytes_;
  char* confirmation_;
  uint8_t marked_types_;
  int16_t first_row_ = 0;
  int hovered_ = -1;
};

}  // namespace

int16_t select_file(const char* label, char* name, char* confirmation, uint8_t marked_types,
                    size_t name_bytes) {
  // The raw type whose width does not match the current track: PHL for 8 bits, PC8 for 16.
  marked_types = uint8_t(marked_types | ((current_entry().bits / 2) ^ 0x0C));
  hide_cursor();
  fill_rect(0, kBarY0, kScreenWidth - 1, kScreenHeight - 1, kPanel);
  draw_button(kActionX0, kBarY0, kActionX1, kBarY1, 0);
  draw_text(kActionColumn, kBarY0, label, kText);
  show_cursor();
  return Selector(name, name_bytes, confirmation, marked_types).run();
}
