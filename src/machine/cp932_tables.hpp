// The CP932 tables, made at build time (tools/make_cp932_tables.cpp); sjis.cpp reads them.
// An entry 0 is "no character"; byte 00h and U+0000 are each other and are not in the tables.
#pragma once

#include <cstdint>

namespace pc98::cp932 {

// The Unicode character of each single byte.
extern const uint16_t kSingle[256];
// The Unicode character of each double-byte pair in the box of leads kLeadFirst..kLeadLast
// and trails kTrailFirst..kTrailLast, row by row.
extern const unsigned kLeadFirst, kLeadLast, kTrailFirst, kTrailLast;
extern const uint16_t kPairs[];
// The CP932 code of a BMP character c: kPages[kPageIndex[c >> 8] * 256 + (c & 0xFF)], the
// byte b as 0100h + b or the two bytes as lead x 256 + trail.
extern const uint16_t kPageIndex[256];
extern const uint16_t kPages[];

}  // namespace pc98::cp932
