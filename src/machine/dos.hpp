// DOS (the INT 21h subset the program calls), with drives mapped to host directories.
//
// Names are 8.3, upper case, matched case-insensitively against host names. Every DOS name
// designates at most one host file and every host file has exactly one DOS name: its own name
// in upper case when that fits 8.3 and no other file of the folder holds it yet, else a ~N
// alias. A host file keeps its DOS name for the whole run, and the name stays its own while
// the file is away, so a save that renames the file aside and brings a new one in under the
// same DOS name makes the same host file again. A long host name given whole still opens
// its file. "\" and "/" both separate components;
// ".." never leaves a drive's root. Errors are DOS codes. A write that the disk cannot take
// in full is short (carry clear, fewer bytes), as DOS reports a full disk.
//
// Writes are gathered per handle and reach the host in blocks that end on page-aligned file
// positions, so that the program's 16 KB calls cost what large aligned writes cost. Every
// other call that could see a file first writes what is gathered: a read or a seek what the
// handles of its file gathered, a close its own, an open, a search, a rename, a deletion
// and a free-space query everything. A host failure there (a full
// disk, a broken one) is not lost: the handle's next call, at the latest its close, fails.
//
// A growing file's blocks are allocated a few megabytes ahead of its writes, and what lies
// past its end goes back at its close. A large file deleted, or a large track file a create
// makes anew, loses its name in the call and its space on a thread of DOS's own
// (HostReleases), which a free-space query and a full disk wait for.
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "machine/console.hpp"
#include "machine/cpu.hpp"
#include "machine/host_releases.hpp"
#include "machine/int21.hpp"
#include "machine/keyboard.hpp"
#include "machine/memory.hpp"
#include "machine/settings.hpp"
#include "machine/types.hpp"
#include "machine/wiring.hpp"

namespace pc98 {

class Dos {
 public:
  static constexpr int kMaxHandles = 20;  // FILES=20; 0..4 are the standard devices
  static constexpr uint8_t kLogicalDrives = Settings::kDriveCount;

  // DOS installs its own break and critical-error handlers (code on `cpu`, vectors in
  // `vectors`) and runs whatever handler is on them through `host`, which also waits for the
  // user; console input comes from `keyboard`, output goes to `console`.
  Dos(ServiceHost& host, Cpu& cpu, LowMemory& vectors, Keyboard& keyboard, Console& console,
      const Settings& settings);
  ~Dos();
  Dos(const Dos&) = delete;  // it holds the run folder open
  Dos& operator=(const Dos&) = delete;

  // Test hooks: a drive that takes only so many more bytes, and a write-protected drive
  // (every change to it is a critical error, INT 24h).
  void limit_drive_writes(int drive, std::optional<uint64_t> bytes);
  void set_write_protected(int drive, bool on);
  // Every host read and write on the drive fails as a broken disk would (EIO).
  void set_host_io_failing(int drive, bool on);
  // A host read on the drive fails once so many more bytes have been read: every read from
  // then on (a disk that breaks in the middle of a file), or only the next one when `once`
  // (a bad sector: the drive reads again after it).
  void limit_drive_reads(int drive, std::optional<uint64_t> bytes, bool once = false);
  // Every host read on the drive finds the end of its file once so many more bytes have been
  // read (as a file that another program cuts short while it is read); the run's own track
  // files, which no other program reaches, read on.
  void end_drive_reads(int drive, std::optional<uint64_t> bytes);
  // What the drive reports as free (for tests: a nearly full disk), instead of the host's.
  void set_drive_free_bytes(int drive, std::optional<uint64_t> bytes);
  // The host path a DOS name resolves to (empty when the path cannot be resolved).
  std::string host_path_of(const std::string& dos_name);
  // The folder of this run's track files (~ZQ~0000.TMP ...), which no other run shares;
  // empty until the first track file is made. Whoever has its path may change its files:
  // from then on DOS asks the host about each of them again.
  const std::string& run_folder_path() const;
  // Bytes free for new files on the drive (drive A: counts where its track files are kept).
  uint64_t free_bytes(int drive);
  int open_file_count() const;
  // The DOS name (no drive, no directory) that designates the host file `host_name` of the
  // drive's root, present or not; empty when no DOS name can designate exactly that file.
  std::string dos_name_for_host(int drive, const std::string& host_name_utf8);
  // Test hook: directory times as a file system with whole seconds gives them.
  void set_coarse_directory_times(bool on) { coarse_directory_times_ = on; }
  // How often a host directory has been read whole (the listings are cached).
  uint64_t directory_reads() const { return directory_reads_; }
  // How many bytes copies have moved in the host kernel.
  uint64_t host_copied_bytes() const { return host_copied_bytes_; }
  // The program's environment (what DOS hands it in its environment block).
  void set_environment(const std::string& name, const std::string& value) { environment_[name] = value; }
  const char* environment(const std::string& name) const;
  uint8_t current_drive() const { return current_drive_; }

  // INT 21h
  CarryResult open(const char* name, uint8_t mode);
  CarryResult create(const char* name, uint16_t attributes);
  CarryResult close(uint16_t handle);
  CarryResult read(uint16_t handle, uint8_t* buffer, uint16_t count);
  CarryResult write(uint16_t handle, const uint8_t* buffer, uint16_t count);
  // The copy between two files (int21_copy): none when a read and a write could behave
  // otherwise (a test hook on either drive, a device, a handle without the access, the same
  // file, a gathered write the host did not take, a host that cannot copy).
  CopyResult copy(uint16_t destination, uint16_t source, uint32_t count, uint16_t piece_bytes);
  SeekResult seek(uint16_t handle, uint8_t method, uint32_t offset);
  CarryResult remove(const char* name);
  CarryResult rename(const char* old_name, const char* new_name);
  CarryResult change_directory(const char* path);
  CarryResult get_current_directory(uint8_t drive_1_based, char* buffer64);
  uint8_t select_drive(uint8_t drive);
  DiskFreeResult disk_free(uint8_t drive_1_based);
  void set_dta(uint8_t* dta) { dta_ = dta; }
  uint8_t* dta() const { return dta_; }
  CarryResult find_first(const char* pattern, uint16_t attributes);
  CarryResult find_next();
  uint8_t read_char_no_echo();

 private:
  struct Drive {
    std::string root;                  // host directory; empty = no such drive
    std::vector<std::string> current;  // DOS names of the current directory's components
    std::optional<uint64_t> write_limit;
    std::optional<uint64_t> read_limit;
    bool read_limit_once = false;
    std::optional<uint64_t> read_end;
    std::optional<uint64_t> free_bytes;
    bool write_protected = false;
    bool host_io_failing = false;
  };
  struct Entry {
    std::string host_name;  // UTF-8
    std::string dos_name;   // 8.3 or alias, Shift-JIS, upper case
    bool is_directory = false;
  };
  struct Resolved {
    uint16_t error = 0;
    int drive = 0;
    std::vector<std::string> components;  // canonical DOS names (the last one as given if new)
    std::string host_path;
    std::string parent_host_path;
    std::string host_name;  // the last component's host name
    bool exists = false;
    bool is_directory = false;
    int run_file = -1;  // the track file's number when it is one of the run's own
  };
  // The DOS names given in one host directory during the run, both ways.
  struct Names {
    std::map<std::string, std::string> by_host;  // host name -> DOS name
    std::map<std::string, std::string> by_dos;   // DOS name -> host name
  };
  struct OpenFile {
    int fd = -1;
    int drive = 0;
    uint8_t access = 0;                        // 0 read, 1 write, 2 both
    bool run_file = false;                     // one of the run's own track files
    std::vector<uint8_t> gathered;             // written by the program, not yet by the host
    uint64_t gathered_at = 0;                  // the file position of gathered[0]
    bool write_lost = false;                   // the host did not take gathered bytes
    uint64_t reserved_to = 0;                  // the host allocated its blocks ahead up to here
    uint64_t host_device = 0, host_inode = 0;  // which host file: handles of one file see each other
  };
  struct Search {
    std::vector<std::array<uint8_t, find_record::kSize>> records;
    size_t next = 0;
  };
  enum class Critical : uint8_t {
    write_protect = 0x00,
    not_ready = 0x02,
    write_fault = 0x0A,
    read_fault = 0x0B
  };

  struct CachedListing {
    int64_t mtime_sec = -1, mtime_nsec = -1;
    int64_t filled_sec = 0;  // when the listing was taken (host clock)
    std::vector<Entry> entries;
  };
  // The directory's entries, from the cache while the directory's time is unchanged (or
  // read again when asked).
  const std::vector<Entry>& list(const std::string& host_dir, bool read_again = false);
  bool listing_may_be_stale(const std::string& host_dir) const;
  // Gives the entries without a DOS name theirs (in their order: plain names first).
  void name_entries(Names& names, std::vector<Entry>& entries, const std::vector<size_t>& unnamed);
  // DOS's own changes to a directory keep its cached listing up to date.
  void note_added(const std::string& host_dir, const std::string& host_name, bool is_directory);
  void note_removed(const std::string& host_dir, const std::string& host_name);
  void note_directory_time(const std::string& host_dir);
  static std::string without_name_blanks(const std::string& part);
  // The track files' names (their number, or -1), and the folders of runs that keep them.
  static int run_file_number(std::string_view upper);
  static bool is_run_folder_name(const std::string& host_name);
  std::string run_folder_parent() const;
  // Made at first use; empty when it cannot be made.
  const std::string& run_folder();
  void remove_run_folder();
  // Whether a change at host_path (a file of the drive's, present or not) stays inside the
  // drive's directory: its folder, and where it leads when it is a link that is followed.
  bool stays_inside_drive(int drive, const std::string& host_path, bool through_link) const;
  // The one host name of the folder, named during the run and not there now, that equals
  // `utf8` but for case; empty when there is none or more than one.
  std::string away_host_name(const std::string& host_dir, const std::vector<Entry>& present,
                             const std::string& utf8);
  Resolved resolve(const char* dos_path, bool allow_missing_last);
  // A resolution whose strings go back to DOS when it ends, for the next one: a call on a
  // track file then allocates nothing.
  class Lease {
   public:
    Lease(Dos& dos, const char* dos_path, bool allow_missing_last)
        : r(dos.resolve(dos_path, allow_missing_last)), dos_(dos) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { dos_.give_back(std::move(r)); }
    Resolved r;

   private:
    Dos& dos_;
  };
  static constexpr size_t kSpareResolutions = 4;  // a rename holds two at once
  Resolved take_resolved();
  void give_back(Resolved&& r);
  // The steps of resolve. One component of a path, as its directory's listing knows it.
  struct Component {
    std::string upper;             // the DOS name as given, upper case
    std::string utf8;              // the same as a host name
    const Entry* found = nullptr;  // the listed entry it names, if any
    std::string away_host;         // else the host file it stood for that is away, if any
  };
  // The components a path names from the drive's root: a relative one starts in the
  // drive's current directory; "." stays, ".." never leaves the root.
  static std::vector<std::string> components_from_root(bool absolute, const std::vector<std::string>& parts,
                                                       const std::vector<std::string>& current);
  void resolve_run_file(Resolved& r, int number, bool allow_missing_last);
  // What DOS itself left of a track file, when that is known without asking the host (null
  // when it must ask); and what a change of DOS's own left of one.
  enum class RunFile : uint8_t { unknown, absent, present, read_only };
  const RunFile* known_run_file(const Resolved& r) const;
  void note_run_file(const Resolved& r, RunFile state);
  // Where the host finds the file r names: a track file by its name in the run's folder
  // (no walk from the root for each call), any other by its whole path.
  struct HostName {
    int folder;
    const char* name;
  };
  HostName host_name_of(const Resolved& r) const;
  // DOS's read-only attribute of the file r names.
  bool read_only(const Resolved& r) const;
  // Steps into `host_dir`'s entry for `part`; false when the walk ends there (r says how).
  bool resolve_component(Resolved& r, std::string& host_dir, const std::string& part, bool last,
                         bool allow_missing_last);
  Component look_up(const std::string& host_dir, const std::string& part);
  // The walk ends at a component that is not listed: an error, or at the last component the
  // name a new file takes.
  static void end_at_missing(Resolved& r, const std::string& host_dir, const Component& c, bool last,
                             bool allow_missing_last);
  // Runs the critical-error handler (INT 24h). True when the call is to be retried.
  bool critical_error(int drive, Critical kind, bool writing);
  CarryResult fail_critical(int drive, Critical kind, bool writing, bool* retry);
  OpenFile* file(uint16_t handle);
  // The gathered bytes to the host: of one file, or of every open file. False when the host
  // did not take them all (the file's write_lost is set). The handler is asked only in a
  // call of the file's own handle.
  bool write_gathered(OpenFile& f, bool ask_handler = false);
  void write_all_gathered();
  // Of every handle of f's host file, f included: what a read or a seek of f must see.
  void write_gathered_of_file(const OpenFile& f);
  // Of every other handle of f's host file: the bytes a write of f must follow.
  void write_gathered_of_others(const OpenFile& f);
  // A write of no bytes: the file ends at its current position.
  CarryResult end_file_here(OpenFile& f);
  // A write the gathering does not take: f's gathered bytes, then these, to the host.
  CarryResult write_ungathered(OpenFile& f, const uint8_t* buffer, size_t count);
  // A write the program made, gathered (false: the host's own write path must take it).
  bool gather(OpenFile& f, const uint8_t* buffer, size_t count);
  // The host allocates f's blocks some megabytes ahead of a block written at `at`, once the
  // block passes what it allocated before (the file's size stays; a refusal is no failure):
  // a write into blocks allocated ahead costs the file system about a quarter less than one
  // that allocates as it goes.
  static void reserve_ahead(OpenFile& f, uint64_t at, size_t n);
  // The blocks allocated ahead of f's end go back to the file system.
  static void trim_reserved(OpenFile& f);
  // Of every handle: the free space the file system reports is all there is.
  void trim_all_reserved();
  bool any_reserved() const;
  // The host write loop: bytes written, or -1 after a failure the handler did not retry.
  int64_t write_host(OpenFile& f, const uint8_t* buffer, size_t count, bool ask_handler);
  // Whether a test hook makes the drive's reads or writes differ from the host's.
  static bool hooked(const Drive& drive);
  // The bytes a copy may move from `from` at its position: up to the count, or whole pieces
  // of what the source holds (the program reads the rest, silence included, itself).
  static uint64_t copy_extent(const OpenFile& from, uint32_t count, uint16_t piece_bytes);
  // The copy's two ways: the kernel's, and DOS's own buffer. Each gives the bytes it copied
  // and stops at the host's first refusal, both positions where the copied bytes end.
  static uint64_t copy_in_kernel(OpenFile& from, OpenFile& to, uint64_t bytes);
  uint64_t copy_through_buffer(OpenFile& from, OpenFile& to, uint64_t bytes);
  // A hold on the host file `at` names, taken before its name goes, when the file is large
  // enough for its release to be worth the releasing thread and only that name links it
  // (its stat in `seen`); -1 when not.
  static int hold_for_release(const HostName& at, struct stat* seen = nullptr);
  // The name goes; the file's space is freed when `held` (if not -1) is released.
  bool unlink_held(const HostName& at, int held);
  // A large track file DOS itself left present, that no handle has open, loses its name so
  // that a create makes it anew. False when it is kept (to be cut instead).
  bool replace_run_file(const Resolved& r);
  int free_handle() const;
  CarryResult open_host(const Resolved& r, int flags, uint8_t access);
  void fill_record(std::array<uint8_t, find_record::kSize>& rec, uint8_t attribute,
                   const std::string& host_path, const std::string& dos_name, int drive);

  ServiceHost& host_;
  Keyboard& keyboard_;
  Console& console_;
  std::array<Drive, Settings::kDriveCount> drives_;
  uint8_t current_drive_ = 0;
  std::array<OpenFile, kMaxHandles> files_{};
  uint8_t* dta_ = nullptr;
  std::map<uint16_t, Search> searches_;
  uint16_t next_search_id_ = 1;
  // The DOS names of each host directory, kept for the whole run.
  std::map<std::string, Names> names_;
  uint64_t directory_reads_ = 0;
  uint64_t host_copied_bytes_ = 0;
  std::map<std::string, std::string> environment_;
  std::map<std::string, CachedListing> listings_;
  std::string run_folder_;
  int run_folder_fd_ = -1;
  // The run's track files as DOS's own calls left them: the folder is made fresh, 0700, and
  // never listed, so while no one else has its path nothing but these calls changes it.
  std::array<RunFile, 10000> run_files_{};
  mutable bool run_folder_shared_ = false;
  std::vector<uint8_t> spare_gathered_;   // a closed handle's gathering block, for the next
  std::vector<uint8_t> copy_buffer_;      // the copies' block, made at the first that needs it
  std::vector<Resolved> spare_resolved_;  // finished resolutions' strings, for the next
  bool coarse_directory_times_ = false;
  HostReleases releases_;  // last: its thread is done before anything else goes
};

}  // namespace pc98
