// The words of the headless host's scripts, as a user's hand moves: the lines that click,
// press, drag, type, dump and leave, at the places of the screen (support/screen_places.hpp,
// taken from the editor's own layout), and the menus' items found by their labels in the
// editor's menu table.
#pragma once

#include <string>

#include "support/screen_places.hpp"

namespace e2e {

using namespace quivar_test::places;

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

// The menu named `name` (as the menu row shows it, blanks aside) and its item `item`: the
// clicks that choose the menu, then the item. A name the table lacks fails the test.
std::string menu(const char* name);
std::string command(const char* menu_name, const char* item);
// Only the item, in the menu already chosen.
std::string item(const char* menu_name, const char* item);

// In the file selector: the type button, the typed name and RETURN, the action button and
// RETURN in the question.
std::string save_as(int type, const std::string& name);

}  // namespace e2e
