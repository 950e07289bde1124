#include "machine/sjis.hpp"

#include "machine/cp932_tables.hpp"
#include "machine/utf8.hpp"

namespace pc98 {

namespace {

// The Unicode character of the double-byte pair, 0 if it is none.
uint16_t pair_character(uint8_t lead, uint8_t trail) {
  using namespace cp932;
  if (lead < kLeadFirst || lead > kLeadLast || trail < kTrailFirst || trail > kTrailLast) return 0;
  return kPairs[(lead - kLeadFirst) * (kTrailLast - kTrailFirst + 1) + (trail - kTrailFirst)];
}

// The next character of well-formed UTF-8 at `i` (advanced past it), or -1 for a malformed,
// overlong, surrogate or cut-off sequence.
long next_utf8(std::string_view s, size_t& i) {
  const auto at = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t b = at(i);
  if (b < 0x80) {
    ++i;
    return b;
  }
  size_t n;
  unsigned long c;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 1, c = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 2, c = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 3, c = b & 0x07;
  } else {
    return -1;
  }
  if (s.size() - i - 1 < n) return -1;
  for (size_t k = 1; k <= n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return -1;
    c = c << 6 | (at(i + k) & 0x3F);
  }
  static constexpr unsigned long kLeast[] = {0, 0x80, 0x800, 0x10000};
  if (c < kLeast[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return -1;
  i += n + 1;
  return long(c);
}

}  // namespace

std::string sjis_to_utf8(std::string_view sjis) {
  std::string out;
  out.reserve(sjis.size() * 3 / 2);
  for (size_t i = 0; i < sjis.size();) {
    const uint8_t b = static_cast<uint8_t>(sjis[i]);
    unsigned c = b == 0 ? 0 : cp932::kSingle[b];
    if (b == 0 || c != 0) {
      append_utf8(out, c);
      ++i;
    } else if (i + 1 < sjis.size() && (c = pair_character(b, static_cast<uint8_t>(sjis[i + 1]))) != 0) {
      append_utf8(out, c);
      i += 2;
    } else {
      // Neither a character nor the start of one: one byte becomes the replacement character.
      append_utf8(out, 0xFFFD);
      ++i;
    }
  }
  return out;
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    long c = next_utf8(utf8, i);
    if (c < 0 || c > 0xFFFF) return std::nullopt;
    if (c == 0) {
      out += '\0';
      continue;
    }
    const uint16_t code = cp932::kPages[cp932::kPageIndex[c >> 8] * 256u + (unsigned(c) & 0xFF)];
    if (code == 0) return std::nullopt;
    if (code < 0x200) {
      out += char(code & 0xFF);
    } else {
      out += char(code >> 8);
      out += char(code & 0xFF);
    }
  }
  return out;
}

uint16_t sjis_to_jis(uint8_t lead, uint8_t trail) {
  // The standard mapping: two JIS rows per lead byte.
  unsigned row = lead <= 0x9F ? lead - 0x70 : lead - 0xB0;
  row = row * 2;
  unsigned cell;
  if (trail >= 0x9F) {
    cell = trail - 0x7E;
  } else {
    row -= 1;
    cell = trail >= 0x80 ? trail - 0x20 : trail - 0x1F;
  }
  return uint16_t((row << 8) | cell);
}

}  // namespace pc98
