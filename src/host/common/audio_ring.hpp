// A lock-free ring of stereo frames between the machine's thread (one producer) and an
// audio callback (one consumer), or the other way round for capture. Nothing else crosses
// between the two threads.
#pragma once

#include <atomic>
#include <cstddef>
#include <vector>

#include "machine/audio.hpp"

namespace pc98 {

class AudioRing {
 public:
  explicit AudioRing(size_t capacity_frames) : buffer_(capacity_frames + 1) {}

  // Producer: as many frames as fit; returns how many.
  size_t push(const StereoFrame* frames, size_t count) {
    size_t head = head_.load(std::memory_order_relaxed);
    size_t tail = tail_.load(std::memory_order_acquire);
    size_t n = 0;
    while (n < count) {
      size_t next = (head + 1) % buffer_.size();
      if (next == tail) break;
      buffer_[head] = frames[n++];
      head = next;
    }
    head_.store(head, std::memory_order_release);
    return n;
  }

  // Consumer: up to `count` frames; returns how many.
  size_t pop(StereoFrame* frames, size_t count) {
    size_t tail = tail_.load(std::memory_order_relaxed);
    size_t head = head_.load(std::memory_order_acquire);
    size_t n = 0;
    while (n < count && tail != head) {
      frames[n++] = buffer_[tail];
      tail = (tail + 1) % buffer_.size();
    }
    tail_.store(tail, std::memory_order_release);
    return n;
  }

  size_t size() const {
    size_t head = head_.load(std::memory_order_acquire);
    size_t tail = tail_.load(std::memory_order_acquire);
    return (head + buffer_.size() - tail) % buffer_.size();
  }

 private:
  std::vector<StereoFrame> buffer_;
  std::atomic<size_t> head_{0};
  std::atomic<size_t> tail_{0};
};

}  // namespace pc98
