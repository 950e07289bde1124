// DOS paths: the listing of each host directory with the DOS names of its entries (kept
// for the whole run), and the resolution of a DOS path to a host path.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "machine/bytes.hpp"
#include "machine/dos.hpp"
#include "machine/dos_internal.hpp"
#include "machine/dos_names.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

using namespace dos_detail;

std::string Dos::host_path_of(const std::string& dos_name) {
  write_all_gathered();
  Resolved r = resolve(dos_name.c_str(), true);
  // The path of a track file lets its holder change it.
  if (r.run_file >= 0) run_folder_shared_ = true;
  return r.error ? std::string() : r.host_path;
}

std::string Dos::dos_name_for_host(int drive, const std::string& host_name_utf8) {
  if (drive < 0 || drive >= Settings::kDriveCount || drives_[drive].root.empty()) return {};
  const std::string& root = drives_[drive].root;
  for (const Entry& e : list(root)) {
    if (e.host_name == host_name_utf8) return e.dos_name;
  }
  // A file that is not there: the name itself, when DOS takes it for exactly that file.
  auto sjis = utf8_to_sjis(host_name_utf8);
  if (!sjis || sjis->empty()) return {};
  std::string whole = std::string(1, char('A' + drive)) + ":\\" + *sjis;
  Resolved r = resolve(whole.c_str(), true);
  if (r.error || r.exists || r.components.size() != 1 || r.host_path != root + "/" + host_name_utf8)
    return {};
  return *sjis;
}

bool Dos::listing_may_be_stale(const std::string& host_dir) const {
  auto cached = listings_.find(host_dir);
  if (cached == listings_.end()) return false;
  // Changes within the tick of the time the listing was taken leave that time as it was.
  return cached->second.mtime_nsec == 0 && cached->second.filled_sec - cached->second.mtime_sec <= 2;
}

const std::vector<Dos::Entry>& Dos::list(const std::string& host_dir, bool read_again) {
  // A directory is read again only when it has changed (its modification time), so that a
  // folder of many files is not listed once per name looked up.
  struct stat dir_stat {};
  bool have_stat = ::stat(host_dir.c_str(), &dir_stat) == 0;
  if (have_stat && coarse_directory_times_) dir_stat.st_mtim.tv_nsec = 0;
  auto cached = listings_.find(host_dir);
  if (!read_again && have_stat && cached != listings_.end() &&
      cached->second.mtime_sec == dir_stat.st_mtim.tv_sec &&
      cached->second.mtime_nsec == dir_stat.st_mtim.tv_nsec)
    return cached->second.entries;
  ++directory_reads_;
  std::vector<Entry> entries;
  if (DIR* d = ::opendir(host_dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n == "." || n == ".." || is_run_folder_name(n)) continue;
      bool is_dir = e->d_type == DT_DIR;
      if (e->d_type != DT_DIR && e->d_type != DT_REG) {
        struct stat st {};
        // NOLINTNEXTLINE(performance-inefficient-string-concatenation): dwarfed by the stat
        if (::stat((host_dir + "/" + n).c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        is_dir = S_ISDIR(st.st_mode);
      }
      entries.push_back(Entry{n, "", is_dir});
    }
    ::closedir(d);
  }
  // The fixed order in which names are given: byte order of the host names.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.host_name < b.host_name; });
  Names& names = names_[host_dir];
  std::vector<size_t> unnamed;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto known = names.by_host.find(entries[i].host_name);
    if (known != names.by_host.end())
      entries[i].dos_name = known->second;
    else
      unnamed.push_back(i);
  }
  name_entries(names, entries, unnamed);
  std::erase_if(entries, [](const Entry& e) { return e.dos_name.empty(); });
  CachedListing& slot = listings_[host_dir];
  slot.mtime_sec = have_stat ? int64_t(dir_stat.st_mtim.tv_sec) : -1;
  slot.mtime_nsec = have_stat ? int64_t(dir_stat.st_mtim.tv_nsec) : -1;
  slot.filled_sec = int64_t(::time(nullptr));
  slot.entries = std::move(entries);
  return slot.entries;
}

void Dos::name_entries(Names& names, std::vector<Entry>& entries, const std::vector<size_t>& unnamed) {
  // A DOS name once given in a folder stays its host file's for the run, present or not, so
  // that no later file can take it over: one name, one file.
  auto give = [&](Entry& e, const std::string& dos_name) {
    e.dos_name = dos_name;
    names.by_host[e.host_name] = dos_name;
    names.by_dos[dos_name] = e.host_name;
  };
  std::vector<size_t> need_alias;
  for (size_t i : unnamed) {
    auto sjis = utf8_to_sjis(entries[i].host_name);
    std::string plain = sjis ? dos_upper(*sjis) : std::string();
    if (sjis && is_short_name(plain) && !names.by_dos.count(plain))
      give(entries[i], plain);
    else
      need_alias.push_back(i);
  }
  for (size_t i : need_alias) {
    for (int n = 1; n <= kMaxAliasNumber; ++n) {
      std::string a = alias_name(entries[i].host_name, n);
      if (names.by_dos.count(a)) continue;
      give(entries[i], a);
      break;
    }
  }
}

void Dos::note_directory_time(const std::string& host_dir) {
  auto cached = listings_.find(host_dir);
  if (cached == listings_.end()) return;
  struct stat dir_stat {};
  if (::stat(host_dir.c_str(), &dir_stat) != 0) {
    listings_.erase(cached);
    return;
  }
  cached->second.mtime_sec = int64_t(dir_stat.st_mtim.tv_sec);
  cached->second.mtime_nsec = coarse_directory_times_ ? 0 : int64_t(dir_stat.st_mtim.tv_nsec);
  cached->second.filled_sec = int64_t(::time(nullptr));
}

void Dos::note_added(const std::string& host_dir, const std::string& host_name, bool is_directory) {
  auto cached = listings_.find(host_dir);
  if (cached == listings_.end()) return;
  std::vector<Entry>& entries = cached->second.entries;
  auto at = std::lower_bound(entries.begin(), entries.end(), host_name,
                             [](const Entry& e, const std::string& n) { return e.host_name < n; });
  if (at == entries.end() || at->host_name != host_name) {
    size_t i = size_t(at - entries.begin());
    entries.insert(at, Entry{host_name, "", is_directory});
    Names& names = names_[host_dir];
    auto known = names.by_host.find(host_name);
    if (known != names.by_host.end())
      entries[i].dos_name = known->second;
    else
      name_entries(names, entries, {i});
    if (entries[i].dos_name.empty()) entries.erase(entries.begin() + ptrdiff_t(i));
  }
  note_directory_time(host_dir);
}

void Dos::note_removed(const std::string& host_dir, const std::string& host_name) {
  auto cached = listings_.find(host_dir);
  if (cached == listings_.end()) return;
  std::erase_if(cached->second.entries, [&](const Entry& e) { return e.host_name == host_name; });
  note_directory_time(host_dir);
}

std::string Dos::away_host_name(const std::string& host_dir, const std::vector<Entry>& present,
                                const std::string& utf8) {
  const Names& names = names_[host_dir];
  std::string match;
  int matches = 0;
  for (const auto& named : names.by_host) {
    const std::string& host_name = named.first;
    if (!ascii_iequal(host_name, utf8)) continue;
    bool is_present = std::any_of(present.begin(), present.end(),
                                  [&name = host_name](const Entry& e) { return e.host_name == name; });
    if (is_present) continue;
    match = host_name;
    ++matches;
  }
  return matches == 1 ? match : std::string();
}

std::string Dos::without_name_blanks(const std::string& part) {
  // DOS pads names with blanks: "SONG.VX " and "SONG .VX" name SONG.VX. Trailing blanks
  // never end a name (the type label "VX " after a long typed name "MY TAKE" would make a
  // host file no later load finds); a long host name given whole may hold blanks of its own
  // inside. (Neither a blank nor a dot can be the second byte of a double-byte character.)
  std::string trimmed = part;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
  if (trimmed.empty()) return part;
  std::string t = trimmed;
  size_t dot = t.find('.');
  if (dot != std::string::npos) {
    size_t b = dot;
    while (b > 0 && t[b - 1] == ' ') --b;
    t.erase(b, dot - b);
  }
  return t != trimmed && is_short_name(dos_upper(t)) ? t : trimmed;
}

namespace {

// A long host name given whole: its own file, or the one file whose name differs from it in
// case only.
template <typename Entry>
const Entry* find_long_name(const std::vector<Entry>& entries, const std::string& utf8) {
  const Entry* folded = nullptr;
  int folded_count = 0;
  for (const Entry& e : entries) {
    if (e.host_name == utf8) return &e;
    if (ascii_iequal(e.host_name, utf8)) {
      folded = &e;
      ++folded_count;
    }
  }
  return folded_count == 1 ? folded : nullptr;
}

}  // namespace

std::vector<std::string> Dos::components_from_root(bool absolute, const std::vector<std::string>& parts,
                                                   const std::vector<std::string>& current) {
  std::vector<std::string> wanted = absolute ? std::vector<std::string>{} : current;
  for (const std::string& given : parts) {
    std::string part = without_name_blanks(given);
    if (part == ".") continue;
    if (part == "..") {
      if (!wanted.empty()) wanted.pop_back();
      continue;
    }
    wanted.push_back(part);
  }
  return wanted;
}

Dos::Resolved Dos::take_resolved() {
  if (spare_resolved_.empty()) return Resolved{};
  Resolved r = std::move(spare_resolved_.back());
  spare_resolved_.pop_back();
  // Empty, with the room of the strings kept.
  r.error = 0;
  r.drive = 0;
  r.components.clear();
  r.host_path.clear();
  r.parent_host_path.clear();
  r.host_name.clear();
  r.exists = false;
  r.is_directory = false;
  r.run_file = -1;
  return r;
}

void Dos::give_back(Resolved&& r) {
  if (spare_resolved_.size() < kSpareResolutions) spare_resolved_.push_back(std::move(r));
}

Dos::Resolved Dos::resolve(const char* dos_path, bool allow_missing_last) {
  Resolved r = take_resolved();
  int given_drive = path_drive(dos_path);
  r.drive = given_drive >= 0 ? given_drive : current_drive_;
  if (r.drive >= Settings::kDriveCount || drives_[r.drive].root.empty()) {
    r.error = dos_error::kPathNotFound;
    return r;
  }
  // The program's own track file names come as they are: no path to split.
  if (int number = run_file_number(last_path_part(dos_path)); number >= 0) {
    resolve_run_file(r, number, allow_missing_last);
    return r;
  }
  SplitPath sp = split_path(dos_path);
  if (!sp.parts.empty()) {
    int number = run_file_number(dos_upper(without_name_blanks(sp.parts.back())));
    if (number >= 0) {
      resolve_run_file(r, number, allow_missing_last);
      return r;
    }
  }
  std::vector<std::string> wanted = components_from_root(sp.absolute, sp.parts, drives_[r.drive].current);
  std::string host = drives_[r.drive].root;
  r.is_directory = true;
  r.exists = true;
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!resolve_component(r, host, wanted[i], i + 1 == wanted.size(), allow_missing_last)) return r;
  }
  r.host_path = host;
  if (wanted.empty()) r.parent_host_path = host;
  return r;
}

void Dos::resolve_run_file(Resolved& r, int number, bool allow_missing_last) {
  // A track file, whichever directory names it: in the run's own folder.
  const std::string& folder = run_folder();
  if (folder.empty()) {
    r.error = dos_error::kAccessDenied;
    return;
  }
  char name[] = "~ZQ~0000.TMP";
  for (int i = 7, n = number; i >= 4; --i, n /= 10) name[i] = char('0' + n % 10);
  r.run_file = number;
  r.components = {name};
  r.parent_host_path = folder;
  r.host_name = name;
  r.host_path.reserve(folder.size() + 1 + r.host_name.size());
  r.host_path.append(folder).append(1, '/').append(r.host_name);
  r.is_directory = false;
  if (const RunFile* known = known_run_file(r)) {
    r.exists = *known != RunFile::absent;
  } else {
    struct stat st {};
    r.exists = ::lstat(r.host_path.c_str(), &st) == 0;
    // What the host says is known from now on, unless it is something DOS never makes.
    if (!run_folder_shared_ && !r.exists && errno == ENOENT) note_run_file(r, RunFile::absent);
    if (!run_folder_shared_ && r.exists && S_ISREG(st.st_mode))
      note_run_file(r, (st.st_mode & 0222) == 0 ? RunFile::read_only : RunFile::present);
  }
  if (!r.exists && !allow_missing_last) r.error = dos_error::kFileNotFound;
}

bool Dos::resolve_component(Resolved& r, std::string& host_dir, const std::string& part, bool last,
                            bool allow_missing_last) {
  if (has_invalid_name_characters(part)) {
    r.error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
    return false;
  }
  Component c = look_up(host_dir, part);
  r.parent_host_path = host_dir;
  if (!c.found) {
    end_at_missing(r, host_dir, c, last, allow_missing_last);
    return false;
  }
  if (!last && !c.found->is_directory) {
    r.error = dos_error::kPathNotFound;
    return false;
  }
  r.components.push_back(c.found->dos_name);
  r.host_name = c.found->host_name;
  host_dir += "/" + c.found->host_name;
  r.is_directory = c.found->is_directory;
  return true;
}

Dos::Component Dos::look_up(const std::string& host_dir, const std::string& part) {
  Component c;
  c.upper = dos_upper(part);
  c.utf8 = sjis_to_utf8(part);
  const std::vector<Entry>* listed = &list(host_dir);
  // A listing kept from a directory whose times have whole seconds or coarser may lack a
  // file made since within the same tick: before a name is taken as missing, the directory
  // is read again.
  auto names_it = [&](const Entry& e) { return e.dos_name == c.upper || ascii_iequal(e.host_name, c.utf8); };
  if (std::none_of(listed->begin(), listed->end(), names_it) && listing_may_be_stale(host_dir))
    listed = &list(host_dir, true);
  const std::vector<Entry>& entries = *listed;
  auto by_dos_name =
      std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.dos_name == c.upper; });
  if (by_dos_name != entries.end()) {
    c.found = &*by_dos_name;
    return c;
  }
  if (is_short_name(c.upper)) {
    // The name of a host file that is away (renamed aside or deleted): a new file through it
    // is that host file again.
    const Names& names = names_[host_dir];
    auto held = names.by_dos.find(c.upper);
    if (held != names.by_dos.end()) c.away_host = held->second;
    return c;
  }
  c.found = find_long_name(entries, c.utf8);
  // A long name of a host file that is away: a new file through it is that host file again,
  // under its own name ("Important Take.wav", not "IMPORTANT TAKE.WAV").
  if (!c.found) c.away_host = away_host_name(host_dir, entries, c.utf8);
  return c;
}

void Dos::end_at_missing(Resolved& r, const std::string& host_dir, const Component& c, bool last,
                         bool allow_missing_last) {
  // Something DOS does not list stands under the name (a link that leads nowhere, a
  // device): no file of DOS's, and none to be made through it.
  std::string host_name = c.away_host.empty() ? c.utf8 : c.away_host;
  struct stat st {};
  if (last && ::lstat((host_dir + "/" + host_name).c_str(), &st) == 0) {
    r.error = dos_error::kAccessDenied;
    return;
  }
  if (!last || !allow_missing_last) {
    r.error = last ? dos_error::kFileNotFound : dos_error::kPathNotFound;
    return;
  }
  // A lead byte before '/' is no character: the host would take the '/' as a separator
  // and the new name would land in a directory no component named.
  if (c.utf8.find('/') != std::string::npos) {
    r.error = dos_error::kFileNotFound;
    return;
  }
  r.exists = false;
  r.is_directory = false;
  r.components.push_back(c.upper);
  r.host_name = host_name;
  r.host_path = host_dir + "/" + r.host_name;
}

}  // namespace pc98
