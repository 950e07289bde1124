/*
 * Builds scripts as plain text, one command per line, each ending in a newline so that pieces join
 * with +. Gestures such as a drag or a save chain the single-line builders. Menu clicks look a
 * label up in kMenuTable and turn its index into a screen position.
 */
#include "e2e/editor_script.hpp"

#include <gtest/gtest.h>

#include "machine/sjis.hpp"
#include "ui/menus.hpp"

namespace e2e {

namespace {

std::string at(const char* word, Point p) {
  return std::string(word) + " " + std::to_string(p.x) + " " + std::to_string(p.y);
}

// A label without its blanks, half- and full-width (Shift-JIS 81h 40h).
std::string bare(const char* label) {
  std::string s;
  for (const char* c = label; *c; ++c) {
    // Pairs are taken whole; the c[1] test keeps a lead byte at the end from pairing with the
    // terminator. Bytes 81h 40h 41h 20h 42h give 41h 42h.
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
  // Non-fatal: the test is marked failed but runs on, and the caller gets -1.
  ADD_FAILURE() << "no item " << label;
  return -1;
}

int menu_index(const char* name) { return index_in(kMenuTable[0], name); }

// A menu's position in table 0 is also the index of its own item table: "システム" is at 1, so its
// items are in kMenuTable[1].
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

std::string menu(const char* name) { return click(menu_name(menu_index(name))); }
// The parameter hides the function item, hence the qualified call.
std::string command(const char* menu_name, const char* item) {
  return menu(menu_name) + e2e::item(menu_name, item);
}
std::string item(const char* menu_name, const char* item) {
  return click(command_item(item_index(menu_name, item)));
}

// The type comes first, as it sets the extension the typed name receives; the field must be
// clicked before typing, since it drops earlier keys on opening.
std::string save_as(int type_index, const std::string& name) {
  return click(type_button(type_index)) + click(name_field()) + type(name) + key("RETURN") +
         click(action_button()) + key("RETURN");
}

}  // namespace e2e
