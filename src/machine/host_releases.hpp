#pragma once
// Files DOS deleted or replaced whose host inode it still holds. The last close of a large
// file frees its blocks and its cached pages, which takes milliseconds (about 4 ms for
// 64 MiB on ext4); a thread of its own makes that close, so that a delete costs the program
// only the removal of the name. Whatever could see the space the files took waits first.
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pc98 {

#if defined(__EMSCRIPTEN__)
// The browser's build has no threads (its files are in memory, and a close is cheap there):
// a release is the close itself.
class HostReleases {
 public:
  void release(int fd);
  void wait() {}
  bool pending() { return false; }
};
#else
class HostReleases {
 public:
  HostReleases() = default;
  HostReleases(const HostReleases&) = delete;
  HostReleases& operator=(const HostReleases&) = delete;
  ~HostReleases();

  // Closes `fd` later, on the releasing thread (at once where there is none).
  void release(int fd);
  // Every release handed over so far is done: their space is the file system's again.
  void wait();
  // Whether a release is handed over and not yet done.
  bool pending();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::vector<int> queue_;
  bool closing_ = false;  // the thread is closing what it took from the queue
  bool stop_ = false;
  std::thread thread_;
};
#endif

}  // namespace pc98
