/*
 * Writes one block at a time on a worker thread started with the first block. start() fills a
 * single slot and sets queued_; run() copies the slot, writes with the mutex released, then stores
 * the outcome and clears queued_, which finish() waits for. Only the pointer is handed over, not
 * the bytes.
 */
#include "machine/host_write_behind.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pc98 {

namespace {

// Short writes are continued: if 6 of 10 bytes are taken, the next call offers the last 4. An
// error then leaves written at 6 beside its errno.
HostWriteBehind::Outcome write_all(int fd, const uint8_t* bytes, size_t count, HostWriteBehind::Reserve r) {
#if !defined(__EMSCRIPTEN__)
  if (r.bytes != 0) static_cast<void>(::fallocate(fd, FALLOC_FL_KEEP_SIZE, off_t(r.from), off_t(r.bytes)));
#else
  static_cast<void>(r);
#endif
  HostWriteBehind::Outcome o;
  while (o.written < count) {
    ssize_t n = ::write(fd, bytes + o.written, count - o.written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno; EIO stands in, since trying again could loop
      // forever.
      o.error = n < 0 ? errno : EIO;
      break;
    }
    o.written += size_t(n);
  }
  return o;
}

}  // namespace

#if defined(__EMSCRIPTEN__)
void HostWriteBehind::start(int fd, const uint8_t* bytes, size_t count, Reserve reserve) {
  outcome_ = write_all(fd, bytes, count, reserve);
}
#else

// A block still queued is written before join() returns, so its bytes must live until then.
HostWriteBehind::~HostWriteBehind() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void HostWriteBehind::start(int fd, const uint8_t* bytes, size_t count, Reserve reserve) {
  if (!threadless_ && !thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // Stays set, so later blocks do not try for a thread again and finish() needs no lock.
      threadless_ = true;
    }
  }
  if (threadless_) {
    outcome_ = write_all(fd, bytes, count, reserve);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    bytes_ = bytes;
    count_ = count;
    reserve_ = reserve;
    queued_ = true;
  }
  work_.notify_one();
}

HostWriteBehind::Outcome HostWriteBehind::finish() {
  if (threadless_) return outcome_;
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !queued_; });
  return outcome_;
}

void HostWriteBehind::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || queued_; });
    if (!queued_) return;  // stopping, and nothing left
    int fd = fd_;
    const uint8_t* bytes = bytes_;
    size_t count = count_;
    Reserve reserve = reserve_;
    lock.unlock();
    Outcome o = write_all(fd, bytes, count, reserve);
    lock.lock();
    outcome_ = o;
    queued_ = false;
    done_.notify_all();
  }
}

#endif

}  // namespace pc98
