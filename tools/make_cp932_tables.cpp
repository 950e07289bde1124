// Writes the program's CP932 tables as C++ source, from the C library's own CP932 converter,
// so that no run needs iconv (or a C library that has CP932 at all). Usage:
//   make_cp932_tables OUTPUT.cpp
// Decoding: one entry per single byte and per double-byte pair of the smallest box of lead
// and trail bytes that holds every valid pair. Encoding: one entry per code point of the
// Basic Multilingual Plane, in pages of 256 of which only the non-empty ones are stored.
// An entry is 0 for "no character"; an encoded single byte b is 0100h + b.
#include <iconv.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "iconv_whole.hpp"
#include "machine/utf8.hpp"

namespace {

// The code point of a UTF-8 string holding exactly one BMP character, else -1.
long single_bmp(const std::string& u) {
  const auto b = [&](size_t i) { return static_cast<unsigned char>(u[i]); };
  if (u.size() == 1 && b(0) < 0x80) return b(0);
  if (u.size() == 2 && (b(0) & 0xE0) == 0xC0) return long((b(0) & 0x1F) << 6 | (b(1) & 0x3F));
  if (u.size() == 3 && (b(0) & 0xF0) == 0xE0)
    return long((b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F));
  return -1;
}

void write_array(FILE* f, const char* decl, const std::vector<uint16_t>& values) {
  std::fprintf(f, "%s = {\n", decl);
  for (size_t i = 0; i < values.size(); ++i)
    std::fprintf(f, "%s0x%04X,%s", i % 12 == 0 ? "    " : "", values[i], i % 12 == 11 ? "\n" : " ");
  std::fprintf(f, "\n};\n");
}

// Every BMP character's CP932 code (0x100 | the byte for a single byte); false when the
// converter gives a longer sequence.
bool make_encode_table(iconv_t to, std::vector<uint16_t>& encode) {
  for (unsigned cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::optional<std::string> s = quivar_tools::iconv_whole(to, pc98::utf8_of(cp));
    if (!s) continue;
    const auto b = [&](size_t i) { return static_cast<unsigned char>((*s)[i]); };
    if (s->size() == 1) {
      encode[cp] = uint16_t(0x100 | b(0));
    } else if (s->size() == 2 && b(0) >= 0x80) {
      encode[cp] = uint16_t(b(0) << 8 | b(1));
    } else {
      std::fprintf(stderr, "make_cp932_tables: U+%04X encodes as %zu bytes\n", cp, s->size());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_cp932_tables OUTPUT.cpp\n");
    return 2;
  }
  iconv_t from = iconv_open("UTF-8", "CP932");
  iconv_t to = iconv_open("CP932", "UTF-8");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure is (iconv_t)-1
  if (from == reinterpret_cast<iconv_t>(-1) || to == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "make_cp932_tables: the C library has no CP932 converter\n");
    return 1;
  }
  const auto decode = [&](const std::string& in) -> uint16_t {
    std::optional<std::string> u = quivar_tools::iconv_whole(from, in);
    if (!u) return 0;
    long cp = single_bmp(*u);
    if (cp < 0 || cp > 0xFFFF) {
      std::fprintf(stderr, "make_cp932_tables: a CP932 sequence gives more than one BMP character\n");
      std::exit(1);
    }
    return uint16_t(cp);
  };

  std::vector<uint16_t> single(256);
  for (unsigned b = 0; b < 256; ++b) single[b] = decode(std::string(1, char(b)));
  // U+0000 is the one character whose code is 0: the decoder treats byte 00h itself.
  single[0] = 0;

  std::vector<uint16_t> pairs(256 * 256);
  unsigned lead_lo = 255, lead_hi = 0, trail_lo = 255, trail_hi = 0;
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (unsigned trail = 0; trail < 256; ++trail) {
      std::string in{char(lead), char(trail)};
      // A pair of two single characters is not a double-byte character.
      if (single[lead] != 0 || lead == 0) continue;
      uint16_t cp = decode(in);
      if (cp == 0) continue;
      pairs[lead * 256 + trail] = cp;
      lead_lo = std::min(lead_lo, lead), lead_hi = std::max(lead_hi, lead);
      trail_lo = std::min(trail_lo, trail), trail_hi = std::max(trail_hi, trail);
    }
  }
  std::vector<uint16_t> box;
  for (unsigned lead = lead_lo; lead <= lead_hi; ++lead)
    for (unsigned trail = trail_lo; trail <= trail_hi; ++trail) box.push_back(pairs[lead * 256 + trail]);

  std::vector<uint16_t> encode(0x10000);
  if (!make_encode_table(to, encode)) return 1;
  std::vector<uint16_t> page_index(256);
  std::vector<uint16_t> pages(256, 0);  // page 0: the empty page
  for (unsigned page = 0; page < 256; ++page) {
    bool used = false;
    for (unsigned i = 0; i < 256; ++i) used = used || encode[page * 256 + i] != 0;
    if (!used) continue;
    page_index[page] = uint16_t(pages.size() / 256);
    pages.insert(pages.end(), encode.begin() + page * 256, encode.begin() + page * 256 + 256);
  }
  iconv_close(from);
  iconv_close(to);

  FILE* f = std::fopen(argv[1], "w");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(f, "// Made by make_cp932_tables from the C library's CP932 converter.\n");
  std::fprintf(f, "#include \"machine/cp932_tables.hpp\"\n\nnamespace pc98::cp932 {\n\n");
  std::fprintf(f, "const unsigned kLeadFirst = 0x%02X, kLeadLast = 0x%02X;\n", lead_lo, lead_hi);
  std::fprintf(f, "const unsigned kTrailFirst = 0x%02X, kTrailLast = 0x%02X;\n", trail_lo, trail_hi);
  write_array(f, "const uint16_t kSingle[256]", single);
  std::fprintf(f, "const uint16_t kPairs[%zu]", box.size());
  write_array(f, "", box);
  write_array(f, "const uint16_t kPageIndex[256]", page_index);
  std::fprintf(f, "const uint16_t kPages[%zu]", pages.size());
  write_array(f, "", pages);
  std::fprintf(f, "\n}  // namespace pc98::cp932\n");
  return std::fclose(f) == 0 ? 0 : 1;
}
