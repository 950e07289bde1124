// The words of the headless host's scripts, as a user's hand moves: the places of the screen
// (taken from the editor's own layout: the menu bar, the icons, the read-outs, the waveform
// and its scroll bar, the track selector, the dialogs, the keypad and the file selector) and
// the lines that click, press, drag, type and leave there.
#pragma once

#include <string>

#include "ui/dialogs/file_selector.hpp"  // the type buttons: kTypeVx .. kTypeWav
#include "view/main_screen.hpp"          // the icons: kRecordButton .. kMixerButton

namespace e2e {

struct Point {
  int x = 0, y = 0;
};

// ---- Script lines
std::string click(Point p);
std::string right_click(Point p);
std::string move(Point p);
// The left button down at p and up again `ms` later (0: at the next pass).
std::string press(Point p, int ms = 0);
// The left button down at `from`, the pointer moved to `to`, the button up there.
std::string drag(Point from, Point to);
std::string key(const std::string& name);
std::string type(const std::string& text);
// The pointer's parking places: on the main screen away from the marks and texts a test
// reads; away from every text and from the scroll bar, on the main screen and in the file
// selector.
constexpr Point kPark = {620, 300};
constexpr Point kParkAway = {300, 90};
// The pointer parked, then the screen dumped to the file `name`.
std::string dump(const std::string& name, Point park = kPark);
// Q, then RETURN in its question: the editor ends.
extern const std::string kQuit;

// ---- The main screen
// Menu k's name in the menu row (0 is 終了), and item k of the command row.
Point menu_name(int k);
Point command_item(int k);
// The menu named `name` (as the menu row shows it, blanks aside) and its item `item`: the
// clicks that choose the menu, then the item. A name the tables lack fails the test.
std::string menu(const char* name);
std::string command(const char* menu_name, const char* item);
// Only the item, in the menu already chosen.
std::string item(const char* menu_name, const char* item);

// Icon i (view/main_screen.hpp: kRecordButton .. kMixerButton).
Point icon(int i);
// The magnification read-outs: the number field and its "<" and ">", horizontal or vertical.
Point readout_field(bool vertical);
Point readout_less(bool vertical);
Point readout_more(bool vertical);
// A column of the waveform on the zero line, or at the height that a ratio picker reads as
// `ratio` (0..256, above the zero line).
Point wave(int column);
Point wave_ratio(int column, int ratio);
// Column x of the scroll bar.
Point scroll_bar(int x);
// Cell i (0..14) of the track selector, and its page arrows.
Point track_cell(int i);
Point page_left();
Point page_right();

// ---- Dialogs
// The confirmation's ＯＫ button, and a place in its box beside it.
Point ok_button();
Point beside_ok();
// Row r of a list opened at (x, y).
Point list_row(int x, int y, int row);
// The keypad opened at (x, y): its arrows "←" (down) and "→" (up).
Point keypad_down(int x, int y);
Point keypad_up(int x, int y);

// ---- The file selector
// Type button t (ui/dialogs/file_selector.hpp: kTypeVx .. kTypeWav), the action button, the
// name field, drive button d (0 = A:), the list's down arrow, entry j of the page (right of
// its name).
Point type_button(int t);
Point action_button();
Point name_field();
Point drive_button(int d);
Point down_arrow();
Point entry(int j);
// The type button, the typed name and RETURN, the action button and RETURN in the question.
std::string save_as(int type, const std::string& name);

}  // namespace e2e
