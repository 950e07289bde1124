#include "machine/kanji_font.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace pc98 {

namespace {

// One bitmap font opened with FreeType: its only charmap and its one strike.
class BitmapFace {
 public:
  BitmapFace(FT_Library library, const std::string& path, std::string* error) {
    if (FT_New_Face(library, path.c_str(), 0, &face_) != 0) {
      face_ = nullptr;
      *error = path + ": cannot be read as a font";
      return;
    }
    if (face_->num_charmaps < 1 || face_->num_fixed_sizes < 1 ||
        FT_Set_Charmap(face_, face_->charmaps[0]) != 0 || FT_Select_Size(face_, 0) != 0) {
      *error = path + ": not a bitmap font with a charmap";
      FT_Done_Face(face_);
      face_ = nullptr;
      return;
    }
    ascender_ = int(face_->size->metrics.ascender >> 6);
  }
  ~BitmapFace() {
    if (face_) FT_Done_Face(face_);
  }
  BitmapFace(const BitmapFace&) = delete;
  BitmapFace& operator=(const BitmapFace&) = delete;

  bool ok() const { return face_ != nullptr; }

  // Renders the glyph of `code` into a cell of 16 rows and `width` pixels (bits from bit
  // width-1 leftmost); false when the font has no glyph for it.
  bool render(unsigned long code, int width, uint32_t rows[KanjiFont::kRows]) const {
    FT_UInt index = FT_Get_Char_Index(face_, code);
    if (index == 0) return false;
    if (FT_Load_Glyph(face_, index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0)
      return false;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    // The strike's baseline sits `ascender` rows below the top of the cell.
    int top = ascender_ - slot->bitmap_top;
    for (unsigned r = 0; r < bm.rows; ++r) {
      int y = top + int(r);
      if (y < 0 || y >= KanjiFont::kRows) continue;
      const unsigned char* src = bm.buffer + int(r) * bm.pitch;
      for (unsigned c = 0; c < bm.width; ++c) {
        int x = slot->bitmap_left + int(c);
        if (x < 0 || x >= width) continue;
        if (src[c / 8] & (0x80u >> (c % 8))) rows[y] |= 1u << (width - 1 - x);
      }
    }
    return true;
  }

 private:
  FT_Face face_ = nullptr;
  int ascender_ = 0;
};

}  // namespace

KanjiFont::KanjiFont()
    : full_(size_t(kJisSpan) * kJisSpan), full_present_(size_t(kJisSpan) * kJisSpan, false) {}

int KanjiFont::full_index(uint16_t jis) {
  int row = jis >> 8, cell = jis & 0xFF;
  if (row < kJisFirst || row > kJisLast || cell < kJisFirst || cell > kJisLast) return -1;
  return (row - kJisFirst) * kJisSpan + (cell - kJisFirst);
}

const uint16_t* KanjiFont::full_width(uint16_t jis) const {
  int i = full_index(jis);
  return i < 0 ? blank_.data() : full_[size_t(i)].data();
}

bool KanjiFont::has_full_width(uint16_t jis) const {
  int i = full_index(jis);
  return i >= 0 && full_present_[size_t(i)];
}

int KanjiFont::full_width_count() const {
  int n = 0;
  for (bool b : full_present_) n += b;
  return n;
}

KanjiFont KanjiFont::load(const std::string& full_width_path, const std::string& half_width_path,
                          std::string* error) {
  KanjiFont font;
  error->clear();
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) {
    *error = "FreeType cannot start";
    return font;
  }
  {
    std::string full_error;
    BitmapFace full(library, full_width_path, &full_error);
    if (full.ok()) {
      for (int row = kJisFirst; row <= kJisLast; ++row) {
        for (int cell = kJisFirst; cell <= kJisLast; ++cell) {
          uint16_t jis = uint16_t((row << 8) | cell);
          uint32_t rows[kRows] = {};
          if (!full.render(jis, 16, rows)) continue;
          size_t i = size_t(full_index(jis));
          for (int r = 0; r < kRows; ++r) font.full_[i][size_t(r)] = uint16_t(rows[r]);
          font.full_present_[i] = true;
        }
      }
    }
    std::string half_error;
    BitmapFace half(library, half_width_path, &half_error);
    if (half.ok()) {
      for (int code = 0; code < 256; ++code) {
        uint32_t rows[kRows] = {};
        if (!half.render(unsigned(code), 8, rows)) continue;
        for (int r = 0; r < kRows; ++r) font.half_[size_t(code)][size_t(r)] = uint8_t(rows[r]);
        font.half_present_[size_t(code)] = true;
      }
    }
    *error = full_error;
    if (!half_error.empty()) *error += (error->empty() ? "" : "; ") + half_error;
  }
  FT_Done_FreeType(library);
  return font;
}

namespace {

// Every directory fontconfig reads fonts from, subdirectories included, in its order.
std::vector<std::string> fontconfig_directories() {
  std::vector<std::string> dirs;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return dirs;
  if (FcStrList* list = FcConfigGetFontDirs(config)) {
    while (FcChar8* dir = FcStrListNext(list)) dirs.emplace_back(reinterpret_cast<const char*>(dir));
    FcStrListDone(list);
  }
  FcConfigDestroy(config);
  return dirs;
}

std::string fallback_directory() {
  const char* dir = std::getenv(KanjiFont::kFontDirectoryVariable);
  return dir && *dir ? dir : KanjiFont::kFontDirectory;
}

std::string find_in(const std::vector<std::string>& dirs, const std::string& file_name) {
  std::error_code ec;
  for (const std::string& dir : dirs) {
    std::filesystem::path path = std::filesystem::path(dir) / file_name;
    if (std::filesystem::is_regular_file(path, ec)) return path.string();
  }
  return (std::filesystem::path(fallback_directory()) / file_name).string();
}

struct Standard {
  KanjiFont font;
  std::string error;
};

const Standard& standard_fonts() {
  static const Standard standard = [] {
    Standard s;
    const std::vector<std::string> dirs = fontconfig_directories();
    std::string full = find_in(dirs, KanjiFont::kFullWidthFile);
    std::string half = find_in(dirs, KanjiFont::kHalfWidthFile);
    std::string error;
    s.font = KanjiFont::load(full, half, &error);
    std::string missing;
    std::error_code ec;
    for (const std::string* path : {&full, &half}) {
      if (std::filesystem::exists(*path, ec)) continue;
      if (!missing.empty()) missing += " and ";
      missing += std::filesystem::path(*path).filename().string();
    }
    const std::string package = std::string("Debian's package ") + KanjiFont::kFontPackage;
    if (!missing.empty())
      s.error = "cannot find the font " + missing + " in fontconfig's font directories or in " +
                fallback_directory() + ": install " + package;
    else if (!error.empty())
      s.error = error + ": reinstall " + package;
    return s;
  }();
  return standard;
}

}  // namespace

std::string KanjiFont::find_file(const std::string& file_name) {
  return find_in(fontconfig_directories(), file_name);
}

const KanjiFont& KanjiFont::standard() {
  const Standard& s = standard_fonts();
  static const bool reported = [&] {
    if (!s.error.empty()) std::fprintf(stderr, "pc98: %s; those characters show blank\n", s.error.c_str());
    return true;
  }();
  (void)reported;
  return s.font;
}

const std::string& KanjiFont::standard_error() { return standard_fonts().error; }

}  // namespace pc98
