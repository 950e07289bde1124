/*
 * Gives each host directory a drive as its files come in, then asks the DOS object for the name
 * that reaches a given file. place() comes first, since dos_name_of() needs the drive and host
 * name it returns. The drives are kept in the DriveMap's settings. Both functions throw Failure
 * for a file they cannot handle.
 */
#include "convert/dos_names.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "convert/request.hpp"
#include "convert/text.hpp"
#include "machine/sjis.hpp"

namespace convert {

namespace fs = std::filesystem;

namespace {

bool same_ignoring_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y));
         });
}

}  // namespace

DriveMap::Place DriveMap::place(const std::string& host_path) {
  fs::path p = fs::absolute(host_path);
  // Resolving links and dots gives two spellings of one directory the same key, and so one drive.
  std::string dir = fs::weakly_canonical(p.parent_path()).string();
  auto it = drives_.find(dir);
  if (it == drives_.end()) {
    // Drive 0 is the scratch directory, so the first file directory gets 1, which dos_name_of()
    // writes as B.
    int drive = int(drives_.size()) + 1;
    if (drive >= pc98::Settings::kDriveCount) throw Failure("the files lie in more than 7 directories");
    settings_.drives[drive] = dir;
    it = drives_.emplace(dir, drive).first;
  }
  std::string name = p.filename().string();
  if (name.empty() || name == "." || name == "..")
    throw Failure(escape_controls(host_path) + ": not a file name");
  return Place{it->second, name, dir + "/" + name};
}

std::string dos_name_of(pc98::Dos& dos, const std::string& file, const DriveMap::Place& place, bool input) {
  std::string drive(1, char('A' + place.drive));
  std::string name = dos.dos_name_for_host(place.drive, place.host_name);
  if (name.empty()) {
    // An input may be typed in another case, say song.vx for SONG.VX, so DOS is asked which file
    // it would open. An output gets no such leeway: if DOS would reach another existing file, it
    // is refused below.
    std::optional<std::string> sjis = pc98::utf8_to_sjis(place.host_name);
    std::string other = sjis ? dos.host_path_of(drive + ":\\" + *sjis) : "";
    fs::path other_path(other);
    if (input && !other.empty() && other_path.parent_path() == fs::path(place.host_path).parent_path() &&
        same_ignoring_case(other_path.filename().string(), place.host_name) && fs::exists(other_path))
      name = dos.dos_name_for_host(place.drive, other_path.filename().string());
  }
  if (name.empty()) {
    // Here the lookup only picks the message: a clash with an existing file, or no usable name.
    std::optional<std::string> sjis = pc98::utf8_to_sjis(place.host_name);
    std::string other = sjis ? dos.host_path_of(drive + ":\\" + *sjis) : "";
    if (!other.empty() && other != place.host_path && fs::exists(other))
      throw Failure(escape_controls(file) + ": DOS would take this name for another file, " +
                    escape_controls(fs::path(other).filename().string()) + " (rename the file)");
    throw Failure(escape_controls(file) +
                  ": no DOS name can designate this file (rename it: a DOS name holds no \\, * or ?, " +
                  "no blank before the dot, and only characters of Shift-JIS)");
  }
  if (name.size() > 300) throw Failure(escape_controls(file) + ": the name is too long");
  return drive + ":" + name;
}

}  // namespace convert
