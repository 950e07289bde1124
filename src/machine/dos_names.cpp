/*
 * Turns host names in UTF-8 into upper-case Shift-JIS names of 8.3 form, and tests and matches
 * such names. Nothing here keeps state or touches the disk, so whether an alias is still free is
 * for the caller to check, by trying one number after another. Loops over Shift-JIS step across
 * both bytes of a double-byte character, since its second byte may have the value of a letter or a
 * backslash. Case is folded only by dos_upper and in building aliases; the tests and the matching
 * take bytes as they are.
 */
#include "machine/dos_names.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "machine/sjis.hpp"

namespace pc98 {

namespace {

// Lower case, blank and dot are refused, so a name has to be folded first and its dot handled by
// the caller.
bool is_short_name_char(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  if (c >= 0x80) return true;  // Shift-JIS and half-width katakana
  switch (c) {
    case '$':
    case '%':
    case '\'':
    case '-':
    case '_':
    case '@':
    case '~':
    case '`':
    case '!':
    case '(':
    case ')':
    case '{':
    case '}':
    case '^':
    case '#':
    case '&':
      return true;
  }
  return false;
}

// Appends whole characters of `from` (Shift-JIS) to `to` while at most `limit` bytes fit.
void append_limited(std::string& to, std::string_view from, size_t limit) {
  size_t i = 0;
  while (i < from.size()) {
    size_t w = (is_sjis_lead(uint8_t(from[i])) && i + 1 < from.size()) ? 2 : 1;
    // Stops before a double-byte character that would be cut in half: with a limit of 3, two such
    // characters give 2 bytes.
    if (to.size() + w > limit) break;
    to.append(from.substr(i, w));
    i += w;
  }
}

// The characters of a host name that can stand in a short name, in Shift-JIS, upper case.
std::string short_name_characters(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = uint8_t(utf8[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    std::string_view ch = utf8.substr(i, len);
    i += len;
    if (len == 1) {
      uint8_t u = uint8_t(c >= 'a' && c <= 'z' ? c - 32 : c);
      // The test for 0x80 is needed because a lone high byte here is broken UTF-8, which
      // is_short_name_char would let through as Shift-JIS.
      if (u < 0x80 && is_short_name_char(u)) out.push_back(char(u));
      continue;
    }
    // A character without a Shift-JIS form is dropped, so the result may be empty.
    if (auto s = utf8_to_sjis(ch)) out += *s;
  }
  return out;
}

}  // namespace

std::string dos_upper(std::string_view name) {
  std::string out(name);
  for (size_t i = 0; i < out.size(); ++i) {
    uint8_t c = uint8_t(out[i]);
    if (is_sjis_lead(c)) {
      ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') out[i] = char(c - 32);
  }
  return out;
}

bool has_invalid_name_characters(std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t c = uint8_t(name[i]);
    if (is_sjis_lead(c)) {
      ++i;
      continue;
    }
    if (c < 0x20 || c == '"' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|' || c == ':' ||
        c == '\\' || c == '/')
      return true;
  }
  return false;
}

bool is_short_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  size_t base_len = 0, ext_len = 0;
  bool in_ext = false;
  for (size_t i = 0; i < name.size(); ++i) {
    uint8_t c = uint8_t(name[i]);
    size_t w = 1;
    if (is_sjis_lead(c)) {
      if (i + 1 >= name.size()) return false;
      w = 2;
    } else if (c == '.') {
      // Refuses a second dot and a leading one, so ".A" and "A.B.C" both need an alias.
      if (in_ext || base_len == 0) return false;
      in_ext = true;
      continue;
    } else if (!is_short_name_char(c)) {
      return false;
    }
    (in_ext ? ext_len : base_len) += w;
    i += w - 1;
  }
  if (in_ext && ext_len == 0) return false;
  // Lengths are in bytes: four double-byte characters fill the base.
  return base_len >= 1 && base_len <= 8 && ext_len <= 3;
}

std::string fcb_form(std::string_view name) {
  std::string out(11, ' ');
  size_t dot = std::string_view::npos;
  for (size_t i = 0; i < name.size(); ++i) {
    if (is_sjis_lead(uint8_t(name[i]))) {
      ++i;
      continue;
    }
    if (name[i] == '.') {
      dot = i;
      break;
    }
  }
  // Without a dot the whole name is the base and the extension stays blank, so "*" becomes eight
  // '?' and three blanks and matches only names without an extension.
  std::string_view base = name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  auto fill = [&](std::string_view part, size_t at, size_t width) {
    size_t k = 0;
    for (size_t i = 0; i < part.size() && k < width; ++i) {
      if (part[i] == '*') {
        while (k < width) out[at + k++] = '?';
        return;
      }
      out[at + k++] = part[i];
    }
  };
  fill(base, 0, 8);
  fill(ext, 8, 3);
  return out;
}

bool fcb_matches(std::string_view pattern11, std::string_view name11) {
  for (size_t i = 0; i < 11; ++i) {
    // '?' also matches the padding, so "A*" finds "A".
    if (pattern11[i] != '?' && pattern11[i] != name11[i]) return false;
  }
  return true;
}

std::string alias_name(std::string_view host_utf8_name, int n) {
  std::string_view stem = host_utf8_name;
  std::string_view ext;
  size_t dot = host_utf8_name.rfind('.');
  // A leading dot starts no extension: ".profile" with n = 1 gives "PROFIL~1".
  if (dot != std::string_view::npos && dot > 0) {
    stem = host_utf8_name.substr(0, dot);
    ext = host_utf8_name.substr(dot + 1);
  }
  // "~" and at most six digits: at least one byte of the base is left for the name.
  char tail[8];
  int tail_bytes = std::snprintf(tail, sizeof tail, "~%d", std::clamp(n, 1, kMaxAliasNumber));
  std::string out;
  append_limited(out, short_name_characters(stem), 8 - size_t(tail_bytes));
  // Reached when no character survives or a double-byte one does not fit the single byte that a
  // six-digit number leaves.
  if (out.empty()) out.push_back('_');
  out.append(tail, size_t(tail_bytes));
  std::string e;
  append_limited(e, short_name_characters(ext), 3);
  if (!e.empty()) {
    out.push_back('.');
    out.append(e);
  }
  return out;
}

}  // namespace pc98
