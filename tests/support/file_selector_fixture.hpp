// The file selector driven as the user drives it: the pointer and the buttons (MouseState,
// which no mouse interrupt touches here) and the keys change at the program's waits. Drive
// A: is the test's directory, drive B: a second one; C: to H: are not there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "machine/keyboard.hpp"
#include "machine/settings.hpp"
#include "support/screen_places.hpp"
#include "support/view_fixture.hpp"
#include "ui/dialogs/file_selector.hpp"

namespace selector_test {

// Where the user clicks: the places of the selector (support/screen_places.hpp).
using quivar_test::places::drive_button;
using quivar_test::places::entry;
using quivar_test::places::Point;
using quivar_test::places::type_button;
constexpr Point kActionButton = quivar_test::places::action_button();
constexpr Point kNameField = quivar_test::places::name_field();
constexpr Point kUpArrow = quivar_test::places::up_arrow(), kDownArrow = quivar_test::places::down_arrow();
// The text column of the name of entry j of the page.
inline int name_column(int j) { return (j % 5) * 16 + 2; }
inline int entry_row(int j) { return 128 + 16 * (j / 5); }

class SelectorTest : public view_test::ViewTest {
 protected:
  void configure(pc98::Settings& s) override {
    ASSERT_FALSE(drive_b_.path().empty());
    s.drives[1] = drive_b_.path().string();
  }
  void SetUp() override {
    ViewTest::SetUp();
    reset_file_selector_state();
    disk_error_prompt_enabled = 0;
  }
  const std::filesystem::path& drive_b() const { return drive_b_.path(); }

 public:
  // At the next waits: the pointer moves there, then the buttons change.
  using ViewTest::click;
  using ViewTest::move_to;

  // The names the selector keeps, in its order.
  static std::vector<std::string> listed() {
    std::vector<std::string> names;
    for (uint16_t i = 0; i < list_count; ++i) names.push_back(file_list[i].name());
    return names;
  }

 private:
  quivar_test::ScratchFolder drive_b_{"quivar-drive-b"};
};

}  // namespace selector_test
