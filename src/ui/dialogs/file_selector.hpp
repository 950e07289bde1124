// The file selector: the full-screen dialog in which the user names the file to load, save
// or save a region to. It lists the current directory of the current drive, filtered to the
// chosen file type, changes drive (A: to H:) and directory, scrolls the list, takes a click
// on a name or a typed name, offers the five file types, and finally asks for confirmation
// in a box that names the type. Mouse only, except while the name is typed.
//
//   rows  72..377  the page: path field (row 80), file field and drive buttons (row 104),
//                  the list of 15 rows x 5 columns from row 128, the scroll bar at x 623..638
//   rows 380..399  the type buttons (x 32..264) and the action button (x 512..576)
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/options.hpp"
#include "dos/file_services.hpp"

// The places of the page and the bottom bar that its drawing and its clicks share.
namespace selector_layout {
// The name field (a click from x 17 on edits it).
constexpr int16_t kFieldX0 = 8, kFieldX1 = 496, kFieldHitX0 = 16, kFieldY0 = 104, kFieldY1 = 120;
// The list: five columns of 128 pixels, fifteen rows of 16, from (8, 128).
constexpr int16_t kListX0 = 8, kListX1 = 620, kListY0 = 128, kListY1 = 368;
constexpr int16_t kEntryWidth = 128, kEntryHeight = 16;
// The scroll bar's arrows: a click right of kArrowX0 strictly between the rows of one.
constexpr int16_t kArrowX0 = 624, kArrowX1 = 638;
constexpr int16_t kUpHitY0 = 128, kUpHitY1 = 144, kDownHitY0 = 352, kDownHitY1 = 368;
// The drive buttons A: .. H: on the field's rows, 16 pixels apart.
constexpr int16_t kDriveX0 = 510, kDriveStep = 16, kDriveWidth = 11;
// The bottom bar: the type buttons and the action button.
constexpr int16_t kBarY0 = 380, kBarY1 = 396;
constexpr int16_t kTypeX0 = 32, kTypeStep = 48, kTypeWidth = 32;
constexpr int16_t kActionX0 = 512, kActionX1 = 576;
}  // namespace selector_layout

// The type chosen last, for the whole run: it tells the file commands which format to use.
constexpr uint8_t kTypeVx = 0, kTypePvi = 1, kTypePc8 = 2, kTypePhl = 3, kTypeWav = 4;
constexpr int kFileTypes = 5;
extern uint8_t file_type;
// The button labels (also the list's filters) and the three-character codes ("VX " has a
// trailing blank), by type.
extern const char* const kFileTypeLabels[kFileTypes];
extern const char* const kFileTypeCodes[kFileTypes];

// The listing of the current directory after filtering: the kept records first.
constexpr uint16_t kFileListCapacity = 1100;
extern FileListEntry file_list[kFileListCapacity];
extern uint16_t list_count;

constexpr int16_t kFileNameChars = 12;  // what the name field takes when typed
constexpr int16_t kListRows = 15, kListColumns = 5;

// Runs the selector on `name` (room for `name_bytes`, at least 17: 12 typed characters, a dot,
// a code and the zero byte). `confirmation` is the box's text; its first three bytes become
// the code of the chosen type. Bit i of `marked_types` shows type i in colour 3 (the raw type
// that does not suit the current track's width is added). 0 = confirmed: the name in `name`,
// the type in file_type, the selector still on the screen; -1 = cancelled, the main screen
// repainted.
int16_t select_file(const char* label, char* name, char* confirmation, uint8_t marked_types,
                    size_t name_bytes = kFileNameBytes);
// Re-reads the directory and redraws the page from `first_row` (a row is five entries);
// returns once the mouse buttons are up, or at once with `wait_for_release` false (the
// arrows, which repeat while held).
void draw_file_list(int16_t first_row, uint8_t marked_types, bool wait_for_release = true);
void show_file_field(const char* name);

void reset_file_selector_state();
