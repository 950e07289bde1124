#include "machine/host_write_behind.hpp"

#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace pc98 {

namespace {

HostWriteBehind::Outcome write_all(int fd, const uint8_t* bytes, size_t count) {
  HostWriteBehind::Outcome o;
  while (o.written < count) {
    ssize_t n = ::write(fd, bytes + o.written, count - o.written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      o.error = n < 0 ? errno : EIO;
      break;
    }
    o.written += size_t(n);
  }
  return o;
}

}  // namespace

HostWriteBehind::~HostWriteBehind() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
}

#if defined(__EMSCRIPTEN__)
// The browser's build has no threads (and its files are in memory): the block is written
// at once.
void HostWriteBehind::start(int fd, const uint8_t* bytes, size_t count) {
  outcome_ = write_all(fd, bytes, count);
}
HostWriteBehind::Outcome HostWriteBehind::finish() { return outcome_; }
void HostWriteBehind::run() {}
#else

void HostWriteBehind::start(int fd, const uint8_t* bytes, size_t count) {
  if (!threadless_ && !thread_.joinable()) {
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      threadless_ = true;
    }
  }
  if (threadless_) {
    outcome_ = write_all(fd, bytes, count);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd_ = fd;
    bytes_ = bytes;
    count_ = count;
    queued_ = true;
  }
  work_.notify_one();
}

HostWriteBehind::Outcome HostWriteBehind::finish() {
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
    lock.unlock();
    Outcome o = write_all(fd, bytes, count);
    lock.lock();
    outcome_ = o;
    queued_ = false;
    done_.notify_all();
  }
}

#endif

}  // namespace pc98
