// DOS searches: find first and find next over the DTA.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "machine/bytes.hpp"
#include "machine/dos.hpp"
#include "machine/dos_internal.hpp"
#include "machine/dos_names.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

using namespace dos_detail;

void Dos::fill_record(std::array<uint8_t, find_record::kSize>& rec, uint8_t attribute,
                      const std::string& host_path, const std::string& dos_name, int drive) {
  rec.fill(0);
  struct stat st {};
  ::stat(host_path.c_str(), &st);
  struct tm t {};
  time_t mtime = st.st_mtime;
  localtime_r(&mtime, &t);
  rec[find_record::kReserved] = uint8_t(drive + 1);
  rec[find_record::kAttribute] = attribute;
  put_le16(&rec[find_record::kTime], dos_time(t));
  put_le16(&rec[find_record::kDate], dos_date(t));
  uint64_t size = S_ISDIR(st.st_mode) ? 0 : uint64_t(st.st_size);
  put_le32(&rec[find_record::kFileSize], uint32_t(std::min<uint64_t>(size, 0xFFFFFFFF)));
  std::memcpy(&rec[find_record::kName], dos_name.c_str(), std::min<size_t>(dos_name.size(), 12));
}

CarryResult Dos::find_first(const char* pattern, uint16_t attributes) {
  write_all_gathered();
  if (!dta_) return {true, dos_error::kInvalidFunction};
  SplitPath sp = split_path(pattern);
  std::string last = sp.parts.empty() ? std::string("*.*") : sp.parts.back();
  std::string dir_part(pattern);
  // The directory is everything before the last component.
  size_t cut = std::string(pattern).size() - (sp.parts.empty() ? 0 : last.size());
  dir_part = dir_part.substr(0, cut);
  // Characters, not strings, appended: GCC 12 at -O3 misreads a literal's copy here as an
  // overlapping one.
  if (dir_part.empty())
    dir_part.assign(1, '.');
  else if (dir_part.size() == 2 && dir_part[1] == ':')
    dir_part.push_back('.');
  Resolved dir = resolve(dir_part.c_str(), false);
  if (dir.error || !dir.is_directory) return {true, dos_error::kPathNotFound};
  std::string pattern11 = fcb_form(dos_upper(last));

  Search s;
  auto wanted = [&](uint8_t attr) {
    uint8_t special = attr & (dos_attr::kHidden | dos_attr::kSystem | dos_attr::kDirectory);
    return (special & ~attributes) == 0;
  };
  // Below the root DOS lists "." and ".." first (their 11-byte forms are the dots, blank
  // padded).
  if (!dir.components.empty() && (attributes & dos_attr::kDirectory)) {
    for (std::string dots : {".", ".."}) {
      std::string dots11 = dots + std::string(11 - dots.size(), ' ');
      if (!fcb_matches(pattern11, dots11)) continue;
      std::array<uint8_t, find_record::kSize> rec{};
      fill_record(rec, dos_attr::kDirectory, dir.host_path, dots, dir.drive);
      s.records.push_back(rec);
    }
  }
  for (const Entry& e : list(dir.host_path)) {
    std::string host = dir.host_path + "/" + e.host_name;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) continue;
    uint8_t attr = attribute_of(host, e.host_name, st);
    if (!wanted(attr)) continue;
    if (!fcb_matches(pattern11, fcb_form(e.dos_name))) continue;
    std::array<uint8_t, find_record::kSize> rec{};
    fill_record(rec, attr, host, e.dos_name, dir.drive);
    s.records.push_back(rec);
  }
  if (s.records.empty()) return {true, dos_error::kNoMoreFiles};
  uint16_t id = next_search_id_++;
  if (next_search_id_ == 0) next_search_id_ = 1;
  searches_[id] = std::move(s);
  // An abandoned search costs memory until here: keep the last few only.
  while (searches_.size() > 64) searches_.erase(searches_.begin());
  // The reserved bytes carry the search, as DOS keeps its state there.
  std::memcpy(dta_ + 1, pattern11.data(), 11);
  put_le16(dta_ + 13, id);
  return find_next();
}

CarryResult Dos::find_next() {
  if (!dta_) return {true, dos_error::kInvalidFunction};
  uint16_t id = get_le16(dta_ + 13);
  auto it = searches_.find(id);
  if (it == searches_.end() || it->second.next >= it->second.records.size()) {
    if (it != searches_.end()) searches_.erase(it);
    return {true, dos_error::kNoMoreFiles};
  }
  const auto& rec = it->second.records[it->second.next++];
  // Keep the reserved bytes (the search) and write the rest of the record.
  std::memcpy(dta_ + find_record::kAttribute, rec.data() + find_record::kAttribute,
              find_record::kSize - find_record::kAttribute);
  dta_[0] = rec[0];
  return {false, 0};
}

}  // namespace pc98
