#include "machine/sjis.hpp"

#include <iconv.h>

#include <cerrno>

namespace pc98 {

namespace {

// Runs iconv over the whole input. With `replace`, an unconvertible or broken sequence is
// skipped (one byte) and `replacement` written instead; otherwise the conversion fails.
std::optional<std::string> convert(const char* to, const char* from, std::string_view in, bool replace,
                                   std::string_view replacement) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  char buffer[256];
  char* src = const_cast<char*>(in.data());
  size_t src_left = in.size();
  bool ok = true;
  while (src_left > 0) {
    char* dst = buffer;
    size_t dst_left = sizeof buffer;
    size_t r = iconv(cd, &src, &src_left, &dst, &dst_left);
    out.append(buffer, size_t(dst - buffer));
    if (r == size_t(-1)) {
      if (errno == E2BIG) continue;
      if (!replace) {
        ok = false;
        break;
      }
      out.append(replacement);
      ++src;
      --src_left;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::string sjis_to_utf8(std::string_view sjis) {
  return *convert("UTF-8", "CP932", sjis, true, "\xEF\xBF\xBD");
}

std::optional<std::string> utf8_to_sjis(std::string_view utf8) {
  return convert("CP932", "UTF-8", utf8, false, "");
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
