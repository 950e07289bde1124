#pragma once
// One block of a handle's gathered bytes on its way to the host, written on a thread of its
// own while the program goes on: the program's copies into the next block and its reads of
// other files run meanwhile. The next block, and every call that could see the file, waits
// for it first.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace pc98 {

// Where the host is asked to allocate a file's blocks before a write (bytes 0: not): a
// write into blocks allocated ahead costs the file system about a quarter less than one
// that allocates as it goes. The file's size stays; a refusal is no failure.
struct HostReserve {
  uint64_t from = 0, bytes = 0;
};

#if defined(__EMSCRIPTEN__)
// The browser's build has no threads (and its files are in memory): a block is written at once.
class HostWriteBehind {
 public:
  struct Outcome {
    size_t written = 0;
    int error = 0;
  };
  using Reserve = HostReserve;
  void start(int fd, const uint8_t* bytes, size_t count, Reserve reserve = {});
  Outcome finish() { return outcome_; }

 private:
  Outcome outcome_;
};
#else
class HostWriteBehind {
 public:
  struct Outcome {
    size_t written = 0;  // the bytes the host took, from the block's start
    int error = 0;       // the failure that stopped it (0: it took them all)
  };

  HostWriteBehind() = default;
  HostWriteBehind(const HostWriteBehind&) = delete;
  HostWriteBehind& operator=(const HostWriteBehind&) = delete;
  ~HostWriteBehind();

  using Reserve = HostReserve;

  // Writes the `count` bytes at `bytes` to `fd` at its position. Until finish(), the caller
  // changes neither the bytes nor the descriptor's position, and starts no other block.
  void start(int fd, const uint8_t* bytes, size_t count, Reserve reserve = {});
  // Waits for the block started last: how much of it the host took.
  Outcome finish();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  int fd_ = -1;
  const uint8_t* bytes_ = nullptr;
  size_t count_ = 0;
  Reserve reserve_;
  bool queued_ = false;  // a block is handed over and not yet written
  bool stop_ = false;
  Outcome outcome_;
  bool threadless_ = false;  // no thread could be had: blocks are written in start()
  std::thread thread_;
};
#endif

}  // namespace pc98
