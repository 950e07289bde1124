// How the converter reaches host files through the machine's DOS: each file's directory
// becomes a drive (A: holds the track files), and each file is named by the one DOS name
// that designates exactly it; a host name that no DOS name designates, or that DOS would
// take for another file, is refused rather than guessed at.
#pragma once

#include <map>
#include <string>

#include "machine/dos.hpp"
#include "machine/settings.hpp"

namespace convert {

class DriveMap {
 public:
  struct Place {
    int drive = 0;
    std::string host_name;  // UTF-8
    std::string host_path;
  };

  explicit DriveMap(const std::string& scratch) { settings_.drives[0] = scratch; }
  // The drive of the file's directory (a new one for a new directory) and its name there.
  Place place(const std::string& host_path);
  const pc98::Settings& settings() const { return settings_; }

 private:
  pc98::Settings settings_;
  std::map<std::string, int> drives_;
};

// The DOS path ("B:SONG~1.VX") that designates exactly the host file, or a Failure naming
// it. An input that is not there under its exact name is read as DOS reads the name, when
// that is a file whose name differs from it in case only.
std::string dos_name_of(pc98::Dos& dos, const std::string& file, const DriveMap::Place& place, bool input);

}  // namespace convert
