// The table conversions between Shift-JIS and UTF-8 against the C library's own CP932
// converter, exhaustively: every one- and two-byte input, every BMP code point, and
// malformed UTF-8.
#include "machine/sjis.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>

#include "machine/utf8.hpp"

namespace {

// The C library's conversion of the whole of `in`: with `replace`, a byte that starts no
// character is skipped and U+FFFD written; otherwise nullopt on the first such byte.
class Reference {
 public:
  Reference(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Reference() {
    if (ok()) iconv_close(cd_);
  }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure is (iconv_t)-1
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  std::optional<std::string> operator()(std::string_view in, bool replace) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    char buffer[64];
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    while (left > 0) {
      char* dst = buffer;
      size_t room = sizeof buffer;
      size_t r = iconv(cd_, &src, &left, &dst, &room);
      out.append(buffer, size_t(dst - buffer));
      if (r != size_t(-1) || errno == E2BIG) continue;
      if (!replace) return std::nullopt;
      out += "\xEF\xBF\xBD";
      ++src;
      --left;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
};

std::string hex(std::string_view s) {
  std::string h;
  char b[4];
  for (char c : s) {
    std::snprintf(b, sizeof b, "%02X ", static_cast<unsigned char>(c));
    h += b;
  }
  return h;
}

TEST(SjisTables, EveryOneAndTwoByteInputDecodesAsTheCLibraryDoes) {
  Reference reference("UTF-8", "CP932");
  ASSERT_TRUE(reference.ok()) << "the C library has no CP932 converter to compare with";
  int differences = 0;
  for (unsigned a = 0; a < 256; ++a) {
    std::string one(1, char(a));
    if (pc98::sjis_to_utf8(one) != *reference(one, true) && ++differences < 10)
      ADD_FAILURE() << "byte " << hex(one);
    for (unsigned b = 0; b < 256; ++b) {
      std::string two{char(a), char(b)};
      std::string expected = *reference(two, true);
      std::string got = pc98::sjis_to_utf8(two);
      if (got != expected && ++differences < 10)
        ADD_FAILURE() << "bytes " << hex(two) << ": " << hex(got) << "instead of " << hex(expected);
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(SjisTables, EveryBmpCodePointEncodesAsTheCLibraryDoes) {
  Reference reference("CP932", "UTF-8");
  ASSERT_TRUE(reference.ok()) << "the C library has no CP932 converter to compare with";
  int differences = 0, encodable = 0;
  for (unsigned cp = 0; cp < 0x10000; ++cp) {
    // Surrogates written as three bytes are malformed UTF-8: both must refuse them.
    std::string in = pc98::utf8_of(cp);
    std::optional<std::string> expected = reference(in, false);
    std::optional<std::string> got = pc98::utf8_to_sjis(in);
    encodable += got.has_value();
    if (got != expected && ++differences < 10)
      ADD_FAILURE() << "U+" << std::hex << cp << ": " << (got ? hex(*got) : "none") << " instead of "
                    << (expected ? hex(*expected) : "none");
  }
  EXPECT_EQ(differences, 0);
  EXPECT_GT(encodable, 7000);  // ASCII, kana, JIS X 0208 and the extensions
}

TEST(SjisTables, MalformedOrUnmappableUtf8IsRefusedAsTheCLibraryRefusesIt) {
  Reference reference("CP932", "UTF-8");
  ASSERT_TRUE(reference.ok());
  const char* cases[] = {
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong
      "\xE0\x80\xAF",      // overlong slash
      "\xE3\x81",          // cut off
      "A\xE3",             // cut off after a character
      "\x80",              // a continuation byte alone
      "\xED\xA0\x80",      // a surrogate
      "\xF0\x9F\x98\x80",  // outside the BMP: no CP932 code
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "\xF8\x88\x80\x80\x80",
      "\xFF",
      "\xE3\x81\x82\xE3\x28\x82",  // a good character, then a broken one
  };
  for (const char* c : cases) {
    EXPECT_EQ(pc98::utf8_to_sjis(c), reference(c, false)) << hex(c);
    EXPECT_EQ(pc98::utf8_to_sjis(c), std::nullopt) << hex(c);
  }
}

TEST(SjisTables, LongerTextsConvertBothWays) {
  // "読み込み中" with ASCII around it, a half-width katakana and an embedded zero byte.
  const std::string utf8 = "L:\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE4\xB8\xAD \xEF\xBD\xB1";
  const std::string sjis = "L:\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x92\x86 \xB1";
  EXPECT_EQ(pc98::utf8_to_sjis(utf8), sjis);
  EXPECT_EQ(pc98::sjis_to_utf8(sjis), utf8);
  const std::string with_zero("A\0B", 3);
  EXPECT_EQ(pc98::sjis_to_utf8(with_zero), with_zero);
  EXPECT_EQ(pc98::utf8_to_sjis(with_zero), with_zero);
  // A lead byte at the end, or before a byte that cannot follow it, is one replacement
  // character and the next byte is read on its own.
  EXPECT_EQ(pc98::sjis_to_utf8("A\x82"), "A\xEF\xBF\xBD");
  EXPECT_EQ(pc98::sjis_to_utf8("\x82 A"), "\xEF\xBF\xBD A");
}

}  // namespace
