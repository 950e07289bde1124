// DOS file names: 8.3 names in upper case (Shift-JIS bytes), the 11-byte blank-padded form
// that wildcard patterns are matched in, and the ~N aliases that host names which do not
// fit 8.3 are listed under.
#pragma once

#include <string>
#include <string_view>

namespace pc98 {

// Letters a-z to A-Z, leaving the second byte of a double-byte character alone.
std::string dos_upper(std::string_view name);
// A valid 8.3 name as DOS shows it (upper case; base 1..8 bytes, extension 0..3).
bool is_short_name(std::string_view name);
// The blank-padded 11-byte form ("SONG    WAV"); '*' in a pattern fills its field with '?'.
std::string fcb_form(std::string_view name);
bool fcb_matches(std::string_view pattern11, std::string_view name11);
// The alias of a host name with number n (1..kMaxAliasNumber): up to 6 (fewer for larger n)
// characters of the name, "~n", and up to 3 characters of its last extension ("MYLONG~1.WAV").
constexpr int kMaxAliasNumber = 999999;
std::string alias_name(std::string_view host_utf8_name, int n);
// Characters DOS never accepts in a file name.
bool has_invalid_name_characters(std::string_view name);

}  // namespace pc98
