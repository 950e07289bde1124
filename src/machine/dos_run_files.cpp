// The run's own files and the drives' walls. The program keeps its track files under fixed
// names in its start directory; here they live in a folder that belongs to this run alone
// (made fresh at first use, mode 0700, removed with the machine), so that a second editor
// in the same folder, a user's file of that name or a planted link is never reached through
// them. A change anywhere else stays inside its drive's directory, links or not.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/dos.hpp"
#include "machine/dos_internal.hpp"

namespace pc98 {

using namespace dos_detail;

namespace {

constexpr char kRunFolderPrefix[] = ".quivar-run-";

std::string host_tag() {
  char name[HOST_NAME_MAX + 1] = {};
  ::gethostname(name, sizeof name - 1);
  std::string tag;
  for (const char* p = name; *p; ++p) tag += std::isalnum(uint8_t(*p)) ? *p : '_';
  return tag.empty() ? std::string("host") : tag;
}

// Deletes the files in a folder (not below it) and the folder; a link is deleted, never
// followed.
void remove_folder(const std::string& folder) {
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): dwarfed by the unlink
      if (n != "." && n != "..") ::unlink((folder + "/" + n).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(folder.c_str());
}

// A folder that a run of this user on this host made and whose process has ended (it was
// killed or crashed): its track files are of no use to anyone.
bool is_abandoned_run_folder(const std::string& parent, const std::string& name, const std::string& tag) {
  std::string start = kRunFolderPrefix + tag + "-";
  if (name.rfind(start, 0) != 0) return false;
  char* end = nullptr;
  long pid = std::strtol(name.c_str() + start.size(), &end, 10);
  if (pid <= 0 || end == nullptr || *end != '-') return false;
  struct stat st {};
  if (::lstat((parent + "/" + name).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
    return false;
  return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

bool inside(const std::string& path, const std::string& root) {
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          (root == "/" || path[root.size()] == '/'));
}

std::string real_path(const std::string& path) {
  char buffer[PATH_MAX];
  return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

}  // namespace

int Dos::run_file_number(std::string_view upper) {
  // ~ZQ~0000.TMP .. ~ZQ~9999.TMP
  if (upper.size() != 12 || upper.substr(0, 4) != "~ZQ~" || upper.substr(8, 4) != ".TMP") return -1;
  int number = 0;
  for (size_t i = 4; i < 8; ++i) {
    if (upper[i] < '0' || upper[i] > '9') return -1;
    number = number * 10 + (upper[i] - '0');
  }
  return number;
}

bool Dos::is_run_folder_name(const std::string& host_name) {
  return host_name.rfind(kRunFolderPrefix, 0) == 0;
}

std::string Dos::run_folder_parent() const {
  const std::string& a = drives_[0].root;
  if (!a.empty() && ::access(a.c_str(), W_OK | X_OK) == 0) return a;
  // A start directory that takes no files (a CD, a system folder): the system's place for
  // temporary files.
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}

const std::string& Dos::run_folder() {
  if (!run_folder_.empty()) return run_folder_;
  std::string parent = run_folder_parent();
  std::string tag = host_tag();
  if (DIR* d = ::opendir(parent.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (is_abandoned_run_folder(parent, e->d_name, tag)) remove_folder(parent + "/" + e->d_name);
    }
    ::closedir(d);
  }
  std::string pattern = parent + "/" + kRunFolderPrefix + tag + "-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(pattern.data())) {
    run_folder_ = pattern;
    run_folder_fd_ = ::open(run_folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    run_files_.fill(RunFile::absent);  // a folder made just now holds nothing
  }
  return run_folder_;
}

const std::string& Dos::run_folder_path() const {
  if (!run_folder_.empty()) run_folder_shared_ = true;
  return run_folder_;
}

void Dos::remove_run_folder() {
  if (run_folder_.empty()) return;
  if (run_folder_fd_ >= 0) ::close(run_folder_fd_);
  run_folder_fd_ = -1;
  remove_folder(run_folder_);
  run_folder_.clear();
  run_files_.fill(RunFile::unknown);
}

const Dos::RunFile* Dos::known_run_file(const Resolved& r) const {
  if (r.run_file < 0 || run_folder_shared_ || run_folder_.empty()) return nullptr;
  const RunFile& state = run_files_[size_t(r.run_file)];
  return state == RunFile::unknown ? nullptr : &state;
}

void Dos::note_run_file(const Resolved& r, RunFile state) {
  if (r.run_file >= 0) run_files_[size_t(r.run_file)] = state;
}

Dos::HostName Dos::host_name_of(const Resolved& r) const {
  if (r.run_file >= 0 && run_folder_fd_ >= 0 && r.parent_host_path == run_folder_)
    return {run_folder_fd_, r.host_name.c_str()};
  return {AT_FDCWD, r.host_path.c_str()};
}

bool Dos::read_only(const Resolved& r) const {
  const RunFile* known = known_run_file(r);
  return known ? *known == RunFile::read_only : is_read_only(r.host_path);
}

bool Dos::stays_inside_drive(int drive, const std::string& host_path, bool through_link) const {
  if (!run_folder_.empty() && host_path.size() > run_folder_.size() &&
      host_path.compare(0, run_folder_.size(), run_folder_) == 0 && host_path[run_folder_.size()] == '/')
    return true;
  std::string root = real_path(drives_[drive].root);
  if (root.empty()) return false;
  size_t slash = host_path.find_last_of('/');
  std::string parent = slash == std::string::npos ? std::string(".") : host_path.substr(0, slash);
  if (!inside(real_path(parent), root)) return false;
  struct stat st {};
  if (!through_link || ::lstat(host_path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  // A link: where it leads (nowhere, for one that dangles) must be inside too.
  std::string target = real_path(host_path);
  return !target.empty() && inside(target, root);
}

uint64_t Dos::free_bytes(int drive) {
  write_all_gathered();
  if (drives_[drive].free_bytes) return *drives_[drive].free_bytes;
  releases_.wait();     // the space of files deleted a moment ago is free again
  trim_all_reserved();  // and so is what was allocated ahead of files being written
  // Drive A: holds the run's track files, wherever they are kept.
  std::string where = drive == 0 ? run_folder_parent() : drives_[drive].root;
  struct statvfs fs {};
  if (where.empty() || ::statvfs(where.c_str(), &fs) != 0) return 0;
  return uint64_t(fs.f_bavail) * fs.f_frsize;
}

}  // namespace pc98
