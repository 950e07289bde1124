#include "e2e/editor_script.hpp"

#include <gtest/gtest.h>

#include "machine/sjis.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/file_selector.hpp"
#include "ui/dialogs/keypad.hpp"
#include "ui/menus.hpp"
#include "view/main_screen.hpp"
#include "view/waveform_view.hpp"

namespace e2e {

namespace {

// Halfway from a to b.
int middle(int a, int b) { return (a + b) / 2; }

std::string at(const char* word, Point p) {
  return std::string(word) + " " + std::to_string(p.x) + " " + std::to_string(p.y);
}

// A label without its blanks, half- and full-width (Shift-JIS 81h 40h).
std::string bare(const char* label) {
  std::string s;
  for (const char* c = label; *c; ++c) {
    if (pc98::is_sjis_lead(uint8_t(*c)) && c[1]) {
      if (!(uint8_t(c[0]) == 0x81 && uint8_t(c[1]) == 0x40)) s.append(c, 2);
      ++c;
    } else if (*c != ' ') {
      s += *c;
    }
  }
  return s;
}

// The index of `label` among the menu's items, or -1 (a failure of the test).
int index_in(const Menu& m, const char* label) {
  for (int i = 0; i < m.item_count; ++i)
    if (bare(m.labels[i]) == bare(label)) return i;
  ADD_FAILURE() << "no item " << label;
  return -1;
}

int menu_index(const char* name) { return index_in(kMenuTable[0], name); }

int item_index(const char* menu_name, const char* item) {
  int k = menu_index(menu_name);
  return k < 0 ? -1 : index_in(kMenuTable[k], item);
}

}  // namespace

const std::string kQuit = key("Q") + key("RETURN");

std::string click(Point p) { return at("click", p) + "\n"; }
std::string right_click(Point p) { return at("click", p) + " right\n"; }
std::string move(Point p) { return at("move", p) + "\n"; }
std::string press(Point p, int ms) {
  std::string wait = ms > 0 ? "wait " + std::to_string(ms) + "\n" : "";
  return move(p) + "down left\n" + wait + "up left\n";
}
std::string drag(Point from, Point to) { return move(from) + "down left\n" + move(to) + "up left\n"; }
std::string key(const std::string& name) { return "key " + name + "\n"; }
std::string type(const std::string& text) { return "type " + text + "\n"; }
std::string dump(const std::string& name, Point park) { return move(park) + "dump " + name + "\n"; }

Point menu_name(int k) {
  return {kMenuSlotX + kMenuSlotWidth * k + kMenuButtonWidth / 2, middle(kMenuRowTop, kMenuRowBottom)};
}
Point command_item(int k) {
  return {kMenuSlotX + kMenuSlotWidth * k + kMenuButtonWidth / 2, middle(kCommandRowTop, kCommandRowBottom)};
}
std::string menu(const char* name) { return click(menu_name(menu_index(name))); }
std::string command(const char* menu_name, const char* item) {
  return menu(menu_name) + e2e::item(menu_name, item);
}
std::string item(const char* menu_name, const char* item) {
  return click(command_item(item_index(menu_name, item)));
}

Point icon(int i) {
  return {middle(icon_button_x(i), icon_button_x(i) + kIconButtonWidth),
          middle(kIconButtonTop, kIconButtonBottom)};
}
static int readout_y(bool vertical) {
  int top = vertical ? kVerticalReadoutRow : kHorizontalReadoutRow;
  return middle(top, top + kReadoutHeight);
}
Point readout_field(bool vertical) { return {middle(kReadoutFieldX0, kReadoutFieldX1), readout_y(vertical)}; }
Point readout_less(bool vertical) { return {middle(kReadoutLessX0, kReadoutLessX1), readout_y(vertical)}; }
Point readout_more(bool vertical) { return {middle(kReadoutMoreX0, kReadoutMoreX1), readout_y(vertical)}; }
Point wave(int column) { return {kWaveLeft + column, kZeroRow}; }
Point wave_ratio(int column, int ratio) { return {kWaveLeft + column, kZeroRow - ratio / 2}; }
Point scroll_bar(int x) { return {kWaveLeft + x, middle(kScrollBarTop, kScrollBarBottom)}; }
Point track_cell(int i) {
  int x0 = kSelectorCellX + kSelectorCellWidth * (i % kSelectorCellColumns);
  int y0 = kSelectorCellHeight * (i / kSelectorCellColumns);
  return {middle(x0, x0 + kSelectorCellWidth), middle(y0, y0 + kSelectorCellHeight)};
}
Point page_left() {
  return {middle(kPageLeftX0, kPageLeftX1 + 1), middle(kPageArrowTop, kPageArrowBottom + 1)};
}
Point page_right() {
  return {middle(kPageRightX0, kPageRightX1 + 1), middle(kPageArrowTop, kPageArrowBottom + 1)};
}

Point ok_button() { return {middle(kOkX0, kOkX1), middle(kOkY0, kOkY1)}; }
Point beside_ok() { return {kBoxX0 + 24, middle(kOkY0, kOkY1)}; }
Point list_row(int x, int y, int row) {
  return {x + kListWidth / 2, y + kListRowHeight * row + kListRowHeight / 2};
}
Point keypad_down(int x, int y) {
  const Keypad k{int16_t(x), int16_t(y)};
  return {middle(k.left(), k.arrows_middle()), middle(k.arrows_top(), k.arrows_bottom())};
}
Point keypad_up(int x, int y) {
  const Keypad k{int16_t(x), int16_t(y)};
  return {middle(k.arrows_middle(), k.right()), middle(k.arrows_top(), k.arrows_bottom())};
}

using namespace selector_layout;
static int bar_y() { return middle(kBarY0, kBarY1); }
static int field_y() { return middle(kFieldY0, kFieldY1); }
Point type_button(int t) {
  int x0 = kTypeX0 + kTypeStep * t;
  return {middle(x0, x0 + kTypeWidth), bar_y()};
}
Point action_button() { return {middle(kActionX0, kActionX1), bar_y()}; }
Point name_field() { return {middle(kFieldHitX0, kFieldX1), field_y()}; }
Point drive_button(int d) {
  int x0 = kDriveX0 + kDriveStep * d;
  return {middle(x0, x0 + kDriveWidth + 1), field_y()};
}
Point down_arrow() { return {middle(kArrowX0, kArrowX1), middle(kDownHitY0, kDownHitY1)}; }
Point entry(int j) {
  int x0 = kListX0 + kEntryWidth * (j % kListColumns), y0 = kListY0 + kEntryHeight * (j / kListColumns);
  return {x0 + kEntryWidth - 16, middle(y0, y0 + kEntryHeight)};
}
std::string save_as(int type_index, const std::string& name) {
  return click(type_button(type_index)) + click(name_field()) + type(name) + key("RETURN") +
         click(action_button()) + key("RETURN");
}

}  // namespace e2e
