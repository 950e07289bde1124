/*
 * Passes descriptors through a mutex-guarded queue to one thread, which takes the whole queue at
 * once and closes it with the mutex released, so callers never wait on a close. A batch counts as
 * pending from the moment it is queued until its last close.
 */
#include "machine/host_releases.hpp"

#include <unistd.h>

#include <system_error>

namespace pc98 {

#if defined(__EMSCRIPTEN__)
void HostReleases::release(int fd) { ::close(fd); }
#else

HostReleases::~HostReleases() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_.notify_one();
  if (thread_.joinable()) thread_.join();
  for (int fd : queue_) ::close(fd);  // (only when the thread could not be started)
}

void HostReleases::release(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
      try {
        // Started on the first release; run() blocks on the mutex held here until the descriptor
        // is queued.
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        ::close(fd);  // no thread to be had: the close is the caller's time, as before
        return;
      }
    }
    queue_.push_back(fd);
  }
  work_.notify_one();
}

void HostReleases::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return queue_.empty() && !closing_; });
}

bool HostReleases::pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !queue_.empty() || closing_;
}

void HostReleases::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and nothing left
    std::vector<int> taken;
    taken.swap(queue_);
    // Set before unlocking: queue_ is already empty, so without it wait() would return with the
    // closes still to come.
    closing_ = true;
    lock.unlock();
    for (int fd : taken) ::close(fd);
    lock.lock();
    closing_ = false;
    done_.notify_all();
  }
}

#endif

}  // namespace pc98
