/*
 * Checks how environment variables become the machine's settings, without touching the real
 * environment. Each test hands a map of variables to read(), which passes a lookup function and
 * the start folder /start to the reader and returns its settings together with an error text. An
 * empty error means every variable was accepted. The tests go from defaults through valid values
 * to refused ones, the wording of the messages and which error wins. Some cases look at real
 * folders, so /tmp must exist where they run.
 */
#include "machine/settings.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

pc98::SettingsResult read(const std::map<std::string, std::string>& env) {
  return pc98::read_settings(
      [&](const char* name) -> const char* {
        // An absent variable gives a null pointer and an empty one gives "". The two must stay
        // apart: without PC98_AVDRV the default holds, while an empty PC98_AVDRV is an error. The
        // returned pointer belongs to the map, which outlives the call.
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
      },
      "/start");
}

TEST(Settings, DefaultsWithNoVariables) {
  auto r = read({});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.settings.host, pc98::HostKind::sdl);
  EXPECT_EQ(r.settings.ems_pages, 4096);
  EXPECT_EQ(r.settings.conventional_kb, 512u);
  EXPECT_EQ(r.settings.drives[0], "/start");
  EXPECT_EQ(r.settings.drives[1], "");
  EXPECT_EQ(r.settings.board86_id, 0x40);
  EXPECT_EQ(r.settings.board86_irq_setting, 3);
  EXPECT_EQ(r.settings.scale, 2u);
  EXPECT_TRUE(r.settings.bus_mouse && r.settings.mouse_driver && r.settings.av_driver);
}

// B: is the home folder unless PC98_DRIVE_B names another; a HOME that is no directory
// leaves B: without one, and is no error.
TEST(Settings, DriveBIsTheHomeFolderByDefault) {
  const struct {
    std::map<std::string, std::string> env;
    const char* drive_b;
  } cases[] = {
      {{{"HOME", "/tmp"}}, "/tmp"},
      {{{"HOME", "/tmp"}, {"PC98_DRIVE_B", "/"}}, "/"},
      {{{"HOME", "/no/such/folder"}}, ""},
      {{{"HOME", ""}}, ""},
  };
  for (const auto& c : cases) {
    auto r = read(c.env);
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.settings.drives[1], c.drive_b);
    EXPECT_EQ(r.settings.drives[0], "/start");
  }
}

TEST(Settings, ValidValues) {
  // Each value here differs from its default, so a variable that was ignored would fail its check
  // below.
  auto r = read({{"PC98_HOST", "headless"},
                 {"PC98_EMS_PAGES", "none"},
                 {"PC98_CONV_KB", "64"},
                 {"PC98_DRIVE_B", "/tmp"},
                 {"PC98_BUSMOUSE", "0"},
                 {"PC98_BOARD86", "0x50"},
                 {"PC98_BOARD86_IRQ", "1"},
                 {"PC98_AVDRV", "0"},
                 {"PC98_SCALE", "3"}});
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.settings.host, pc98::HostKind::headless);
  // "none" leaves the optional empty, which is not the same as the "0" tested further down, where
  // the page count is present and zero.
  EXPECT_FALSE(r.settings.ems_pages.has_value());
  EXPECT_EQ(r.settings.conventional_kb, 64u);
  EXPECT_EQ(r.settings.drives[1], "/tmp");
  EXPECT_FALSE(r.settings.bus_mouse);
  EXPECT_EQ(r.settings.board86_id, 0x50);
  EXPECT_EQ(r.settings.board86_irq_setting, 1);
  EXPECT_FALSE(r.settings.av_driver);
  EXPECT_EQ(r.settings.scale, 3u);
  EXPECT_EQ(read({{"PC98_BOARD86", "none"}}).settings.board86_id, std::nullopt);
  // The h suffix marks hexadecimal, as the 0x prefix does: 40h is 64, where decimal 40 would be
  // 0x28.
  EXPECT_EQ(read({{"PC98_BOARD86", "40h"}}).settings.board86_id, 0x40);
  EXPECT_EQ(read({{"PC98_EMS_PAGES", "0"}}).settings.ems_pages, 0);
  EXPECT_EQ(read({{"PC98_EMS_STORE", "buffer"}}).settings.ems_store, pc98::EmsStoreKind::buffer);
  EXPECT_EQ(read({{"PC98_EMS_STORE", "memfd"}}).settings.ems_store, pc98::EmsStoreKind::memfd);
}

TEST(Settings, BadValuesNameTheVariable) {
  // Several values lie past a limit, such as 256 for a number up to 255 or 4 for one up to 3.
  // "12abc" shows that digits followed by other characters are refused whole, not read as 12.
  const std::pair<const char*, const char*> bad[] = {
      {"PC98_HOST", "x11"},          {"PC98_EMS_PAGES", "-1"},     {"PC98_EMS_PAGES", "40000"},
      {"PC98_EMS_PAGES", "12abc"},   {"PC98_CONV_KB", "600"},      {"PC98_DRIVE_C", "/no/such/dir"},
      {"PC98_BUSMOUSE", "yes"},      {"PC98_MOUSEDRV", "2"},       {"PC98_BOARD86", "256"},
      {"PC98_BOARD86_IRQ", "4"},     {"PC98_AVDRV", ""},           {"PC98_SCALE", "0"},
      {"PC98_SCRIPT", "/no/script"}, {"PC98_AUDIO_IN", "/no.wav"}, {"PC98_AUDIO_OUT", ""},
      {"PC98_EMS_STORE", "mmap"},
  };
  for (auto [name, value] : bad) {
    // One variable per read, so the error can come from no other.
    auto r = read({{name, value}});
    EXPECT_NE(r.error.find(name), std::string::npos) << name << "=" << value << " gave '" << r.error << "'";
  }
}

// The user reads these lines before the program starts: each says what the variable takes.
TEST(Settings, BadValuesSayWhatIsExpected) {
  // The whole text is compared, so a change of wording in the reader has to be made here too.
  // "None" shows that the word none is matched in lower case only; with a capital it is treated as
  // a bad number.
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"PC98_HOST", "x11"}, "PC98_HOST=x11: expected sdl or headless"},
      {{"PC98_EMS_STORE", "mmap"}, "PC98_EMS_STORE=mmap: expected memfd or buffer"},
      {{"PC98_MOUSEDRV", "2"}, "PC98_MOUSEDRV=2: expected 0 (absent) or 1 (present)"},
      {{"PC98_BOARD86_IRQ", "4"}, "PC98_BOARD86_IRQ=4: expected a number from 0 to 3"},
      {{"PC98_BOARD86", "None"}, "PC98_BOARD86=None: expected a number from 0 to 255"},
      {{"PC98_SCRIPT", "/no/script"}, "PC98_SCRIPT=/no/script: no such file"},
  };
  for (const auto& [variable, message] : cases) {
    auto r = read({{variable.first, variable.second}});
    EXPECT_EQ(r.error, message);
  }
}

// Of several bad variables the first one read is reported, and the others are still read.
TEST(Settings, TheFirstBadVariableIsTheOneReported) {
  // The order written here has no effect, as the map sorts by name and is searched by name.
  // PC98_BUSMOUSE is bad too and sorts before PC98_HOST, so the expected message depends on the
  // order in which the reader asks for its variables.
  auto r = read({{"PC98_SCALE", "0"}, {"PC98_HOST", "x11"}, {"PC98_AVDRV", "0"}, {"PC98_BUSMOUSE", "on"}});
  EXPECT_EQ(r.error, "PC98_HOST=x11: expected sdl or headless");
  // The default is true, so false can only come from the variable having been read despite the
  // errors.
  EXPECT_FALSE(r.settings.av_driver) << "a good variable after a bad one still counts";
}

}  // namespace
