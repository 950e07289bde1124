// The file selector as the user meets it: the page and its fields, the filter by type, the
// type buttons and the typed name with their extensions, the confirmation that names the
// type, the hover colour, directories and drives, the scroll arrows and the thumb, and the
// right button that cancels anywhere.
#include "ui/dialogs/file_selector.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>

#include "support/file_selector_fixture.hpp"
#include "view/main_screen.hpp"

namespace selector_test {
namespace {

constexpr char kLoadText[] = "    ファイルを読み込みます";

class FileSelectorTest : public SelectorTest {
 protected:
  // Runs the selector for a load on `name` with the given marks.
  int16_t run_selector(char* name, uint8_t marks = 0, size_t name_bytes = kFileNameBytes) {
    std::memcpy(confirmation_, kLoadText, sizeof kLoadText);
    return select_file("再生開始", name, confirmation_, marks, name_bytes);
  }
  void cancel() { click({639, 399}, kRightButton); }
  bool selector_shown() { return shows_text(2, 80, "Path =", 3) && shows_text(2, 104, "File =", 3); }
  bool path_shown(const char* path) { return shows_text(9, 80, path, 15); }
  // What DOS lists for the selector's type, in its order: directories and matching files.
  static std::vector<std::string> dos_listing(const char* label) {
    static FileListEntry all[2000];
    uint16_t n = find_files("*.*", 0x30, all, 2000);
    std::vector<std::string> names;
    for (uint16_t i = 0; i < n; ++i)
      if ((all[i].attribute() & 0x10) || std::strstr(all[i].name(), label)) names.push_back(all[i].name());
    return names;
  }
  // Whether the page shows `names` from entry 0 on (each name in colour 15, the one under the
  // pointer, if any, in 13) and nothing after.
  bool page_shows(const std::vector<std::string>& names, int lit = -1) {
    for (size_t j = 0; j < names.size(); ++j)
      if (!shows_text(name_column(int(j)), entry_row(int(j)), names[j].c_str(), int(j) == lit ? 13 : 15))
        return false;
    if (names.size() < 75) {
      Point p = entry(int(names.size()));
      if (count(15, p.x - 40, p.y - 8, p.x + 80, p.y + 7) != 0) return false;
    }
    return true;
  }
  char confirmation_[sizeof kLoadText];
};

TEST_F(FileSelectorTest, ThePageListsDirectoriesAndTheFilesOfTheType) {
  write_host_file("SONG.VX", "VX");
  write_host_file("DRUMS.VX", "VX");
  write_host_file("TAKE1.WAV", "RIFF");
  write_host_file("NOTES.TXT", "text");
  write_host_file("SAMPLES/KICK.WAV", "RIFF");
  char name[kFileNameBytes] = "SONG.VX";
  std::vector<std::string> expected = dos_listing(".VX");
  bool checked = false;
  look([&] {
    checked = true;
    EXPECT_TRUE(selector_shown());
    EXPECT_TRUE(path_shown("A:\\"));
    EXPECT_TRUE(shows_text(9, 104, "SONG.VX", 15)) << "the name field";
    // The page's fill takes the label's top row.
    EXPECT_TRUE(shows_text(64, 380, "再生開始", 15, 1)) << "the action button's label";
    EXPECT_TRUE(page_shows(expected));
    for (size_t j = 0; j < expected.size(); ++j) {
      const char* mark = expected[j] == "SAMPLES" ? "/" : "\xA5";
      EXPECT_TRUE(shows_text(name_column(int(j)) - 1, entry_row(int(j)), mark, 14)) << expected[j];
    }
    for (int i = 0; i < 8; ++i) {
      char letter[2] = {char('A' + i), 0};
      EXPECT_TRUE(shows_text(64 + 2 * i, 104, letter, 3)) << "drive " << letter;
    }
    // The chosen type's button is pressed: its label one row lower, its top edge dark.
    EXPECT_TRUE(shows_text(4, 381, ".VX", 15));
    EXPECT_TRUE(shows_text(10, 380, ".PVI", 15));
    EXPECT_EQ(pixel(40, 379), 0) << "pressed";
    EXPECT_EQ(pixel(88, 379), 3) << "raised";
  });
  cancel();
  EXPECT_EQ(run_selector(name), -1);
  EXPECT_TRUE(checked);
  EXPECT_EQ(std::set<std::string>(expected.begin(), expected.end()),
            (std::set<std::string>{"SAMPLES", "SONG.VX", "DRUMS.VX"}));
  EXPECT_EQ(listed(), expected) << "in the order DOS found them";
}

TEST_F(FileSelectorTest, MarkedTypesAreShownInColourThree) {
  struct Case {
    uint8_t bits;
    uint8_t marks;
    std::vector<uint8_t> colours;  // of the labels .VX .PVI .PC8 .PHL .WAV
  };
  const Case cases[] = {
      {8, 0, {15, 15, 15, 3, 15}},   // an 8-bit track: PHL does not suit it
      {16, 0, {15, 15, 3, 15, 15}},  // a 16-bit track: PC8
      {8, 3, {3, 3, 15, 3, 15}},     // a region: VX and PVI too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.bits) * 10 + c.marks);
    current_entry().bits = c.bits;
    std::vector<uint8_t> colours;
    look([&] {
      for (int i = 0; i < kFileTypes; ++i) {
        int row = i == file_type ? 381 : 380;
        colours.push_back(shows_text(4 + 6 * i, row, kFileTypeLabels[i], 3)    ? 3
                          : shows_text(4 + 6 * i, row, kFileTypeLabels[i], 15) ? 15
                                                                               : 0);
      }
    });
    cancel();
    char name[kFileNameBytes] = "X.VX";
    EXPECT_EQ(run_selector(name, c.marks), -1);
    EXPECT_EQ(colours, c.colours);
  }
}

TEST_F(FileSelectorTest, TheTypeButtonsReplaceTheExtensionAndTheFilter) {
  write_host_file("SONG.WAV", "RIFF");
  write_host_file("BASS.PHL", "xx");
  write_host_file("LEAD.PHL", "xx");
  file_type = kTypeWav;
  char name[kFileNameBytes] = "SONG.WAV";
  std::vector<std::string> phl = dos_listing(".PHL");
  bool phl_page = false, pressed = false, field = false;
  click(type_button(kTypePhl));
  look([&] {
    phl_page = page_shows(phl);
    pressed = shows_text(22, 381, ".PHL", 3);  // and marked: the track has 8 bits
    field = shows_text(9, 104, "SONG.PHL", 15);
  });
  click(type_button(kTypeVx));
  click(kActionButton);
  key(pc98::key::kReturn, 0x0D);
  EXPECT_EQ(run_selector(name), 0);
  EXPECT_TRUE(phl_page);
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(field);
  EXPECT_EQ(std::string(name), "SONG.VX ") << "the code's trailing blank";
  EXPECT_EQ(file_type, kTypeVx);
  EXPECT_EQ(std::string(confirmation_), "VX  ファイルを読み込みます");
  EXPECT_EQ(phl.size(), 2u);

  // Between the buttons the type is the one to the left; a name without a dot gets one.
  drain();
  std::strcpy(name, "SONG");
  click({70, 388});
  click(kActionButton);
  key(pc98::key::kReturn, 0x0D);
  EXPECT_EQ(run_selector(name), 0);
  EXPECT_EQ(std::string(name), "SONG.VX ");
}

TEST_F(FileSelectorTest, TheConfirmationNamesTheType) {
  struct Case {
    uint8_t type;
    const char* text;
  };
  const Case cases[] = {{kTypeWav, "WAV ファイルを読み込みます"},
                        {kTypePvi, "PVI ファイルを読み込みます"},
                        {kTypeVx, "VX  ファイルを読み込みます"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    char name[kFileNameBytes] = "TAKE1";
    bool box = false;
    click(type_button(c.type));
    click(kActionButton);
    look([&] { box = shows_text(24, 208, c.text, 15) && shows_text(38, 232, "ＯＫ", 15); });
    click({320, 240});  // ＯＫ
    EXPECT_EQ(run_selector(name), 0);
    EXPECT_TRUE(box);
    EXPECT_TRUE(selector_shown()) << "confirmed: nothing is redrawn";
    drain();
  }
  // Cancelled in the box: the main screen again.
  park_pointer();
  draw_main_screen();
  std::vector<uint8_t> main_screen = planes();
  char name[kFileNameBytes] = "TAKE1.VX";
  click(kActionButton);
  click({639, 399}, kRightButton);
  EXPECT_EQ(run_selector(name), -1);
  EXPECT_EQ(planes(), main_screen);
}

TEST_F(FileSelectorTest, ATypedNameTakesTheTypeAsItsDefaultExtension) {
  struct Case {
    const char* name;
    std::function<void(FileSelectorTest&)> user;
    const char* result;
  };
  const Case cases[] = {
      {"song",
       [](FileSelectorTest& t) {
         t.click(kNameField);
         t.type("song\r");
       },
       "SONG.VX "},
      {"with a dot",
       [](FileSelectorTest& t) {
         t.click(kNameField);
         t.type("take.wav\r");
       },
       "TAKE.WAV"},
      // Keys typed while the selector waits are not meant for the field: it opens empty and
      // takes only what is typed into it.
      {"typed before",
       [](FileSelectorTest& t) {
         t.type("abc");
         t.click(kNameField);
         t.type("d\r");
       },
       "D.VX "},
      // An ESC typed earlier (it does nothing in the selector) does not cancel the edit.
      {"ESC before",
       [](FileSelectorTest& t) {
         t.key(pc98::key::kEsc, 0x1B);
         t.click(kNameField);
         t.type("new\r");
       },
       "NEW.VX "},
      {"twelve characters",
       [](FileSelectorTest& t) {
         t.click(kNameField);
         t.type("abcdefghijklmn\r");
       },
       "ABCDEFGHIJKL.VX "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file_type = kTypeVx;
    char name[kFileNameBytes] = "OLD.PVI";
    c.user(*this);
    bool field = false;
    look([&] { field = shows_text(9, 104, c.result, 15); });
    click(kActionButton);
    key(pc98::key::kReturn, 0x0D);
    EXPECT_EQ(run_selector(name), 0);
    EXPECT_EQ(std::string(name), c.result);
    EXPECT_TRUE(field) << "the field shows the result";
    drain();
  }
}

TEST_F(FileSelectorTest, AClickOnAFileTakesItsName) {
  write_host_file("TAKE1.WAV", "RIFF");
  write_host_file("TAKE2.WAV", "RIFF");
  file_type = kTypeWav;
  std::vector<std::string> names = dos_listing(".WAV");
  ASSERT_EQ(names.size(), 2u);
  char name[kFileNameBytes] = "UNTITLED.WAV";
  click(entry(1));
  click(kActionButton);
  key(pc98::key::kReturn, 0x0D);
  EXPECT_EQ(run_selector(name), 0);
  EXPECT_EQ(std::string(name), names[1]);
}

TEST_F(FileSelectorTest, TheEntryUnderThePointerIsLit) {
  for (const char* n : {"A.WAV", "B.WAV", "C.WAV"}) write_host_file(n, "RIFF");
  file_type = kTypeWav;
  std::vector<std::string> names = dos_listing(".WAV");
  ASSERT_EQ(names.size(), 3u);
  std::vector<std::string> lit;
  auto lit_names = [&] {
    look([&] {
      std::string s;
      for (int j = 0; j < 3; ++j)
        s += shows_text(name_column(j), entry_row(j), names[size_t(j)].c_str(), 13) ? "*" : "-";
      lit.push_back(s);
    });
  };
  move_to(entry(0));
  lit_names();
  move_to(entry(2));
  lit_names();
  move_to(entry(3));  // an empty place in the list: nothing changes
  lit_names();
  move_to({300, 90});  // out of the list: the last light stays
  lit_names();
  cancel();
  char name[kFileNameBytes] = "A.WAV";
  EXPECT_EQ(run_selector(name), -1);
  EXPECT_EQ(lit, (std::vector<std::string>{"*--", "--*", "--*", "--*"}));
}

TEST_F(FileSelectorTest, EnteringADirectoryAndGoingBackUp) {
  write_host_file("SAMPLES/KICK.WAV", "RIFF");
  write_host_file("SAMPLES/SNARE.WAV", "RIFF");
  write_host_file("TOP.WAV", "RIFF");
  file_type = kTypeWav;
  std::vector<std::string> root = dos_listing(".WAV");
  size_t samples = size_t(std::find(root.begin(), root.end(), "SAMPLES") - root.begin());
  ASSERT_LT(samples, root.size());
  std::vector<std::string> inside;
  bool in_samples = false, back_at_root = false;
  char name[kFileNameBytes] = "SONG.WAV";
  click(entry(int(samples)));
  look([&] {
    inside = dos_listing(".WAV");
    // The pointer stays on the entry it clicked: the new one there is lit.
    in_samples =
        path_shown("A:\\SAMPLES\\") && page_shows(inside, int(samples)) && shows_text(9, 104, "SONG.WAV", 15);
  });
  click(entry(1));  // "..", after "."
  look([&] { back_at_root = path_shown("A:\\") && page_shows(root, 1); });
  cancel();
  EXPECT_EQ(run_selector(name), -1);
  EXPECT_TRUE(in_samples);
  EXPECT_TRUE(back_at_root);
  EXPECT_EQ(inside, (std::vector<std::string>{".", "..", "KICK.WAV", "SNARE.WAV"}));
  EXPECT_EQ(std::string(name), "SONG.WAV") << "a directory's name is not taken";
}

TEST_F(FileSelectorTest, TheDriveButtons) {
  std::filesystem::create_directories(drive_b() / "LOOPS");
  std::ofstream(drive_b() / "ON_B.WAV") << "RIFF";
  write_host_file("ON_A.WAV", "RIFF");
  file_type = kTypeWav;
  std::string on_b, stays_b, left_of_a, on_a;
  auto path_now = [&](std::string* out) {
    look([&, out] {
      char path[70];
      get_current_directory(path);
      *out = path;
      if (!path_shown(path)) *out += " (not shown)";
      if (!page_shows(listed())) *out += " (page differs)";
    });
  };
  click(drive_button(1));
  path_now(&on_b);
  std::vector<std::string> b_listing;
  look([&] { b_listing = listed(); });
  click(drive_button(2));  // C: is not there
  path_now(&stays_b);
  click({511, 112});  // left of A:'s button: no drive
  path_now(&left_of_a);
  click(drive_button(0));
  path_now(&on_a);
  cancel();
  char name[kFileNameBytes] = "X.WAV";
  EXPECT_EQ(run_selector(name), -1);
  EXPECT_EQ(on_b, "B:\\");
  EXPECT_EQ((std::set<std::string>(b_listing.begin(), b_listing.end())),
            (std::set<std::string>{"LOOPS", "ON_B.WAV"}));
  EXPECT_EQ(stays_b, "B:\\");
  EXPECT_EQ(left_of_a, "B:\\");
  EXPECT_EQ(on_a, "A:\\");
}

TEST_F(FileSelectorTest, SevenEntriesFitOnePage) {
  for (int i = 0; i < 7; ++i) write_host_file("T" + std::to_string(i) + ".WAV", "RIFF");
  file_type = kTypeWav;
  std::vector<uint8_t> before, after;
  std::vector<int> thumb_rows;
  look([&] {
    before = planes();
    thumb_rows = rows_of(625, 10, 128, 370);
  });
  click(kDownArrow);
  look([&] { after = planes(); });
  cancel();
  char name[kFileNameBytes] = "X.WAV";
  EXPECT_EQ(run_selector(name), -1);
  EXPECT_TRUE(after == before) << "the down arrow does nothing (0 is not below 2 - 14)";
  // rows = 2: the thumb from row 145 to 144 + min(14 x 206 / 2, 206) = 350.
  ASSERT_FALSE(thumb_rows.empty());
  EXPECT_EQ(thumb_rows.front(), 145);
  EXPECT_EQ(thumb_rows.back(), 350);
}

TEST_F(FileSelectorTest, TheScrollArrowsMoveOneRowAPress) {
  for (int i = 0; i < 100; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "F%03d.WAV", i);
    write_host_file(n, "RIFF");
  }
  file_type = kTypeWav;
  std::vector<std::string> names = dos_listing(".WAV");
  ASSERT_EQ(names.size(), 100u);  // 20 rows: the list scrolls down to row 6
  auto page_from = [&](int first_row) {
    return std::vector<std::string>(names.begin() + std::min<long>(first_row * 5, 100),
                                    names.begin() + std::min<long>(first_row * 5 + 75, 100));
  };
  std::vector<std::pair<int, int>> thumbs;  // top and bottom rows of the thumb
  std::vector<bool> pages;
  auto check_page = [&](int first_row) {
    look([&, first_row] {
      pages.push_back(page_shows(page_from(first_row)));
      std::vector<int> rows = rows_of(625, 10, 128, 370);
      thumbs.push_back(rows.empty() ? std::pair{-1, -1} : std::pair{rows.front(), rows.back()});
    });
  };
  check_page(0);
  click(kDownArrow);
  check_page(1);
  // Held down across many waits: still one row.
  move_to(kDownArrow);
  buttons(kLeftButton);
  for (int i = 0; i < 20; ++i) look([] {});
  buttons(0);
  check_page(2);
  for (int i = 0; i < 10; ++i) click(kDownArrow);
  check_page(6);
  click(kUpArrow);
  check_page(5);
  cancel();
  char name[kFileNameBytes] = "X.WAV";
  EXPECT_EQ(run_selector(name), -1);
  EXPECT_EQ(pages, (std::vector<bool>{true, true, true, true, true}));
  // top = first_row x 206 / 20, bottom = min((first_row + 14) x 206 / 20, 206), from row 145.
  EXPECT_EQ(thumbs, (std::vector<std::pair<int, int>>{{145, 144 + 144},
                                                      {145 + 10, 144 + 154},
                                                      {145 + 20, 144 + 164},
                                                      {145 + 61, 144 + 206},
                                                      {145 + 51, 144 + 195}}));
}

TEST_F(FileSelectorTest, EnteringADirectoryWhileScrolledKeepsTheRow) {
  for (int i = 0; i < 100; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "F%03d.WAV", i);
    write_host_file(n, "RIFF");
  }
  write_host_file("ZDIR/ONE.WAV", "RIFF");
  file_type = kTypeWav;
  std::vector<std::string> names = dos_listing(".WAV");
  int zdir = int(std::find(names.begin(), names.end(), "ZDIR") - names.begin());
  ASSERT_LT(zdir, 101);
  int first_row = std::max(0, zdir / 5 - 14);
  for (int i = 0; i < first_row; ++i) click(kDownArrow);
  click(entry(zdir - first_row * 5));
  bool empty_page = false, path = false;
  look([&] {
    path = path_shown("A:\\ZDIR\\");
    empty_page = count(15, 8, 128, 620, 367) == 0;
  });
  for (int i = 0; i < first_row; ++i) click(kUpArrow);
  bool back = false;
  look([&] { back = page_shows({".", "..", "ONE.WAV"}); });
  cancel();
  char name[kFileNameBytes] = "X.WAV";
  EXPECT_EQ(run_selector(name), -1);
  EXPECT_GT(first_row, 0);
  EXPECT_TRUE(path);
  EXPECT_TRUE(empty_page) << "the shorter listing is above the kept row";
  EXPECT_TRUE(back);
}

TEST_F(FileSelectorTest, AtMost1100EntriesAreListed) {
  for (int i = 0; i < 1150; ++i) {
    char n[16];
    std::snprintf(n, sizeof n, "N%04d.WAV", i);
    write_host_file(n, "");
  }
  file_type = kTypeWav;
  cancel();
  char name[kFileNameBytes] = "X.WAV";
  EXPECT_EQ(run_selector(name), -1);
  EXPECT_EQ(list_count, 1100);
}

TEST_F(FileSelectorTest, TheRightButtonCancelsAnywhereAndEscDoesNothing) {
  park_pointer();
  draw_main_screen();
  std::vector<uint8_t> main_screen = planes();
  // The last place is where the pointer was parked, so that the screens compare.
  const Point places[] = {{300, 200}, kNameField, kActionButton, type_button(2), kUpArrow, {639, 399}};
  for (Point p : places) {
    SCOPED_TRACE(p.x * 1000 + p.y);
    char name[kFileNameBytes] = "KEEP.VX";
    bool still_up = false;
    key(pc98::key::kEsc, 0x1B);
    look([&] { still_up = selector_shown(); });
    click(p, kRightButton);
    EXPECT_EQ(run_selector(name), -1);
    EXPECT_TRUE(still_up) << "ESC does nothing";
    EXPECT_EQ(std::string(name), "KEEP.VX");
    EXPECT_EQ(file_type, kTypeVx);
    drain();
    flush_keyboard();
  }
  EXPECT_EQ(planes(), main_screen) << "the main screen is repainted (the pointer parked where it was)";
}

TEST_F(FileSelectorTest, ALongNameKeepsToItsBuffer) {
  // A name from the command line may fill the buffer; the type's extension still fits.
  char name[kFileNameBytes + 8];
  std::memset(name, 'Q', sizeof name);
  std::memset(name, 'L', kFileNameBytes - 1);
  name[kFileNameBytes - 1] = '\0';
  bool field = false;
  look([&] {
    field = shows_text(9, 104, std::string(53, 'L').c_str(), 15) && count(15, 496, 104, 509, 119) == 0;
  });
  click(type_button(kTypePhl));
  click(kActionButton);
  key(pc98::key::kReturn, 0x0D);
  EXPECT_EQ(run_selector(name), 0);
  EXPECT_TRUE(field) << "shown as far as the field goes";
  EXPECT_EQ(std::strlen(name), size_t(kFileNameBytes - 1));
  EXPECT_EQ(std::string(name).substr(kFileNameBytes - 5), ".PHL");
  EXPECT_EQ(name[kFileNameBytes], 'Q') << "nothing written past the buffer";

  // A small buffer: a clicked name is cut to it.
  drain();
  write_host_file("LONGNAME.WAV", "RIFF");
  file_type = kTypeWav;
  char small[10] = "A.WAV";
  click(entry(0));
  click(kActionButton);
  key(pc98::key::kReturn, 0x0D);
  EXPECT_EQ(run_selector(small, 0, sizeof small), 0);
  EXPECT_EQ(std::string(small), "LONGNAME.");
}

}  // namespace
}  // namespace selector_test
