// Finding the font files: fontconfig's font directories first (subdirectories included),
// then PC98_FONT_DIR, then Debian's directory. Each case writes its own fontconfig
// configuration and points FONTCONFIG_FILE at it.
#include "machine/kanji_font.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using pc98::KanjiFont;

class KanjiFontFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("kanji_font_test_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    save("FONTCONFIG_FILE", saved_config_);
    save(KanjiFont::kFontDirectoryVariable, saved_dir_);
  }
  void TearDown() override {
    restore("FONTCONFIG_FILE", saved_config_);
    restore(KanjiFont::kFontDirectoryVariable, saved_dir_);
    fs::remove_all(root_);
  }

  // A configuration that reads fonts from `dirs` only (none: it finds nothing).
  void use_fontconfig_dirs(const std::vector<fs::path>& dirs) {
    fs::path conf = root_ / "fonts.conf";
    std::ofstream out(conf);
    out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
           "\"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n";
    for (const fs::path& d : dirs) out << "  <dir>" << d.string() << "</dir>\n";
    out << "  <cachedir>" << (root_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
    out.close();
    ::setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  }
  // A directory under the test's root holding copies of the real fonts named.
  fs::path font_dir(const std::string& name, std::initializer_list<const char*> files) {
    fs::path dir = root_ / name;
    fs::create_directories(dir);
    for (const char* f : files) fs::copy_file(fs::path(KanjiFont::kFontDirectory) / f, dir / f);
    return dir;
  }
  fs::path root_;

 private:
  static void save(const char* name, std::optional<std::string>& slot) {
    const char* v = std::getenv(name);
    if (v) slot = v;
  }
  static void restore(const char* name, const std::optional<std::string>& slot) {
    if (slot)
      ::setenv(name, slot->c_str(), 1);
    else
      ::unsetenv(name);
  }
  std::optional<std::string> saved_config_, saved_dir_;
};

TEST_F(KanjiFontFilesTest, FontconfigsDirectoriesComeBeforeTheFallback) {
  fs::path fc = font_dir("fc/misc", {KanjiFont::kFullWidthFile, KanjiFont::kHalfWidthFile});
  fs::path other = font_dir("other", {KanjiFont::kFullWidthFile, KanjiFont::kHalfWidthFile});
  use_fontconfig_dirs({root_ / "fc"});  // the fonts lie in a subdirectory of it
  ::setenv(KanjiFont::kFontDirectoryVariable, other.c_str(), 1);
  EXPECT_EQ(KanjiFont::find_file(KanjiFont::kFullWidthFile), (fc / KanjiFont::kFullWidthFile).string());
  EXPECT_EQ(KanjiFont::find_file(KanjiFont::kHalfWidthFile), (fc / KanjiFont::kHalfWidthFile).string());

  std::string error;
  KanjiFont f = KanjiFont::load(KanjiFont::find_file(KanjiFont::kFullWidthFile),
                                KanjiFont::find_file(KanjiFont::kHalfWidthFile), &error);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(f.has_full_width(0x2422));
  EXPECT_TRUE(f.has_half_width('A'));
}

TEST_F(KanjiFontFilesTest, WhatFontconfigLacksComesFromTheFallbackDirectory) {
  fs::path fc = font_dir("fc", {KanjiFont::kHalfWidthFile});
  fs::path fallback = font_dir("fallback", {KanjiFont::kFullWidthFile});
  fs::path empty = root_ / "empty";
  fs::create_directories(empty);
  struct Case {
    std::vector<fs::path> fontconfig_dirs;
    std::optional<fs::path> fallback;
    const char* file;
    fs::path expected;
  } cases[] = {
      {{fc}, fallback, KanjiFont::kFullWidthFile, fallback / KanjiFont::kFullWidthFile},
      {{fc}, fallback, KanjiFont::kHalfWidthFile, fc / KanjiFont::kHalfWidthFile},
      {{},
       fallback,
       KanjiFont::kHalfWidthFile,
       fallback / KanjiFont::kHalfWidthFile},  // not there: the reader says so
      {{}, empty, KanjiFont::kFullWidthFile, empty / KanjiFont::kFullWidthFile},
      {{},
       std::nullopt,
       KanjiFont::kFullWidthFile,
       fs::path(KanjiFont::kFontDirectory) / KanjiFont::kFullWidthFile},
  };
  for (const Case& c : cases) {
    use_fontconfig_dirs(c.fontconfig_dirs);
    if (c.fallback)
      ::setenv(KanjiFont::kFontDirectoryVariable, c.fallback->c_str(), 1);
    else
      ::unsetenv(KanjiFont::kFontDirectoryVariable);
    EXPECT_EQ(KanjiFont::find_file(c.file), c.expected.string())
        << c.file << " with " << c.fontconfig_dirs.size() << " fontconfig directories";
  }
}

TEST_F(KanjiFontFilesTest, TheSystemsFontconfigFindsDebiansFonts) {
  ::unsetenv("FONTCONFIG_FILE");
  ::setenv(KanjiFont::kFontDirectoryVariable, (root_ / "nowhere").c_str(), 1);
  for (const char* file : {KanjiFont::kFullWidthFile, KanjiFont::kHalfWidthFile}) {
    std::string path = KanjiFont::find_file(file);
    EXPECT_TRUE(fs::is_regular_file(path)) << file << " found as " << path;
    EXPECT_EQ(fs::path(path).filename(), file);
  }
}

TEST_F(KanjiFontFilesTest, TheStandardFontsAreComplete) {
  EXPECT_EQ(KanjiFont::standard_error(), "");
  EXPECT_GT(KanjiFont::standard().full_width_count(), 6000);
}

}  // namespace
