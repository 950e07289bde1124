#include "machine/ems_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "machine/ems_frame_copies.hpp"

namespace pc98 {

namespace {
const uint8_t kZeroPage[EmsStore::kPageBytes] = {};

bool all_zero(const uint8_t* p, size_t n) {
  return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}
}  // namespace

// --- the frame ---

void FrameCopies::share_view(int) { throw std::logic_error("EMS: this store has no shared views"); }

void FrameCopies::plain_memory(int physical) {
  std::memset(physical_page(physical), 0, kPageBytes);
  shared_[physical] = false;
}

bool FrameCopies::fill_hole(uint32_t, const uint8_t*) { return false; }

void FrameCopies::write_back(int physical) {
  uint32_t page = map_[physical];
  const uint8_t* copy = physical_page(physical);
  if (hole_[page]) {
    // A page never written stays a hole: writing its zeros would make it cost memory.
    if (all_zero(copy, kPageBytes)) return;
    hole_[page] = 0;
    if (fill_hole(page, copy)) return;
  }
  // A page only read is not written: both sides are still in the cache from the copy-in, so
  // the comparison costs less than the write it saves, and a changed page differs early.
  uint8_t* at = store_page(page);
  if (std::memcmp(at, copy, kPageBytes) != 0) std::memcpy(at, copy, kPageBytes);
}

void FrameCopies::copy_in(int physical) {
  uint32_t page = map_[physical];
  if (hole_[page]) {
    std::memset(physical_page(physical), 0, kPageBytes);
  } else {
    std::memcpy(physical_page(physical), store_page(page), kPageBytes);
  }
}

void FrameCopies::show(const Frame& next) {
  sync();
  std::array<bool, kPhysicalPages> want_shared{}, change{};
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (next[p] == kNoPage || !shares_doubles()) continue;
    for (int q = 0; q < kPhysicalPages; ++q) want_shared[p] |= q != p && next[q] == next[p];
  }
  for (int p = 0; p < kPhysicalPages; ++p) {
    // A shared view whose page stays is left alone even when it need not be shared any
    // more: it is coherent as it is, and a remap costs more than it saves.
    change[p] = next[p] != map_[p] || (want_shared[p] && !shared_[p]);
  }
  // Every copy that goes is written back before any new copy is read from the store, and
  // so is a copy that stays while its page comes into another physical page as a copy.
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (!is_copy(p)) continue;
    bool goes = change[p];
    for (int q = 0; q < kPhysicalPages && !goes; ++q) goes = change[q] && next[q] == map_[p];
    if (goes) write_back(p);
  }
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (!change[p]) continue;
    map_[p] = next[p];
    if (want_shared[p]) {
      share_view(p);
    } else if (shared_[p]) {
      plain_memory(p);  // zeroed
      if (map_[p] != kNoPage) copy_in(p);
    } else if (map_[p] != kNoPage) {
      copy_in(p);
    } else {
      std::memset(physical_page(p), 0, kPageBytes);  // an unmapped page reads as zero
    }
  }
  note_doubles();
}

void FrameCopies::note_doubles() {
  doubled_ = false;
  for (int p = 0; p < kPhysicalPages; ++p) {
    for (int q = p + 1; q < kPhysicalPages; ++q) doubled_ |= is_copy(p) && is_copy(q) && map_[p] == map_[q];
  }
}

// The copies of a page shown twice agree with the store after every call; what differs
// from it now was written through that physical page since.
void FrameCopies::merge(uint32_t page) {
  const uint8_t* old = hole_[page] ? kZeroPage : store_page(page);
  std::array<int, kPhysicalPages> changed{};
  int n = 0;
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (is_copy(p) && map_[p] == page && std::memcmp(physical_page(p), old, kPageBytes) != 0)
      changed[n++] = p;
  }
  if (n == 0) return;
  const uint8_t* now = physical_page(changed[0]);
  if (n > 1) {
    merged_.assign(old, old + kPageBytes);
    for (int k = 0; k < n; ++k) {
      const uint8_t* copy = physical_page(changed[k]);
      for (uint32_t i = 0; i < kPageBytes; ++i) {
        if (copy[i] != old[i]) merged_[i] = copy[i];
      }
    }
    now = merged_.data();
  }
  hole_[page] = 0;
  std::memcpy(store_page(page), now, kPageBytes);
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (is_copy(p) && map_[p] == page && physical_page(p) != now)
      std::memcpy(physical_page(p), now, kPageBytes);
  }
}

void FrameCopies::sync() {
  if (!doubled_) return;
  for (int p = 0; p < kPhysicalPages; ++p) {
    bool first = is_copy(p);
    for (int q = 0; q < p && first; ++q) first = !(is_copy(q) && map_[q] == map_[p]);
    if (first) merge(map_[p]);
  }
}

template <typename F>
void FrameCopies::each_copy(uint64_t lo, uint64_t hi, F f) const {
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (!is_copy(p)) continue;
    uint64_t start = uint64_t(map_[p]) * kPageBytes;
    uint64_t from = std::max(lo, start), to = std::min(hi, start + kPageBytes);
    if (from < to) f(physical_page(p) + (from - start), linear_ + from, size_t(to - from));
  }
}

void FrameCopies::flush_copies(uint64_t lo, uint64_t hi) {
  each_copy(lo, hi, [&](uint8_t* copy, uint8_t* linear, size_t n) {
    uint32_t page = uint32_t((linear - linear_) / kPageBytes);
    if (hole_[page]) {
      if (all_zero(copy, n)) return;
      hole_[page] = 0;
    }
    std::memcpy(linear, copy, n);
  });
}

void FrameCopies::refresh_copies(uint64_t lo, uint64_t hi) {
  each_copy(lo, hi, [](uint8_t* copy, const uint8_t* linear, size_t n) { std::memcpy(copy, linear, n); });
}

void FrameCopies::written(uint64_t lo, uint64_t hi) {
  if (lo >= hi) return;
  for (uint64_t page = lo / kPageBytes; page <= (hi - 1) / kPageBytes; ++page) hole_[page] = 0;
  refresh_copies(lo, hi);
}

void FrameCopies::write_frame(uint32_t offset, const uint8_t* src, size_t n) {
  sync();
  for (size_t at = 0; at < n;) {
    uint32_t frame_at = uint32_t(offset + at);
    int p = int(frame_at / kPageBytes);
    uint32_t in_page = frame_at % kPageBytes;
    size_t piece = std::min<size_t>(n - at, kPageBytes - in_page);
    std::memcpy(physical_page(p) + in_page, src + at, piece);
    // A page held by other copies too: they and the store take the bytes at once.
    bool twice = false;
    for (int q = 0; q < kPhysicalPages; ++q)
      twice |= q != p && is_copy(p) && is_copy(q) && map_[q] == map_[p];
    if (twice) {
      hole_[map_[p]] = 0;
      std::memcpy(store_page(map_[p]) + in_page, src + at, piece);
      for (int q = 0; q < kPhysicalPages; ++q) {
        if (q != p && is_copy(q) && map_[q] == map_[p])
          std::memcpy(physical_page(q) + in_page, src + at, piece);
      }
    }
    at += piece;
  }
}

// --- the store ---

void FrameCopies::read(uint64_t lo, uint8_t* dest, size_t n) {
  sync();
  uint64_t hi = lo + n;
  // From the store, holes as zeros (reading a hole of a memory file would allocate it),
  // then what the frame's copies hold over it.
  for (uint64_t at = lo; at < hi;) {
    uint64_t page = at / kPageBytes, end = std::min(hi, (page + 1) * kPageBytes);
    if (hole_[page]) {
      std::memset(dest + (at - lo), 0, size_t(end - at));
    } else {
      std::memcpy(dest + (at - lo), linear_ + at, size_t(end - at));
    }
    at = end;
  }
  each_copy(lo, hi, [&](const uint8_t* copy, const uint8_t* linear, size_t k) {
    std::memcpy(dest + (uint64_t(linear - linear_) - lo), copy, k);
  });
}

void FrameCopies::write(uint64_t lo, const uint8_t* src, size_t n) {
  sync();
  if (n) std::memcpy(linear_ + lo, src, n);
  written(lo, lo + n);
}

void FrameCopies::move(uint64_t to, uint64_t from, size_t n) {
  if (!n) return;
  sync();
  // The source's bytes that a copy holds go to the store first, and the destination's
  // copies take the moved bytes after.
  flush_copies(from, from + n);
  std::memmove(linear_ + to, linear_ + from, n);
  written(to, to + n);
}

void FrameCopies::visit_in_place(uint32_t page, uint32_t from, uint32_t to, EmsPageVisitor visit,
                                 void* context) {
  if (from >= to) return;
  sync();
  // A page held by one copy alone is that copy until it is written back: visited there, it
  // costs neither the write-back nor the refresh (a walk ends with its last page shown).
  int copies = 0, held = 0;
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (is_copy(p) && map_[p] == page) {
      ++copies;
      held = p;
    }
  }
  if (copies == 1) {
    visit(context, physical_page(held) + from, to - from);
    return;
  }
  uint64_t lo = uint64_t(page) * kPageBytes + from, hi = uint64_t(page) * kPageBytes + to;
  flush_copies(lo, hi);
  if (hole_[page]) {
    // Zeros of its own for the visitor: touching a hole of a memory file would give it
    // memory even where the visitor leaves it zero.
    hole_bytes_.assign(kPageBytes, 0);
    visit(context, hole_bytes_.data() + from, to - from);
    if (!all_zero(hole_bytes_.data() + from, to - from)) {
      hole_[page] = 0;
      if (!fill_hole(page, hole_bytes_.data())) std::memcpy(store_page(page), hole_bytes_.data(), kPageBytes);
    }
  } else {
    visit(context, linear_ + lo, to - from);
  }
  refresh_copies(lo, hi);
}

void FrameCopies::move_pages(uint32_t to, uint32_t from, uint32_t count) {
  if (to == from || !count) return;
  sync();
  // The frame's copies stay right as their pages move; shared views follow them below.
  std::memmove(store_page(to), store_page(from), size_t(count) * kPageBytes);
  std::copy(hole_.begin() + from, hole_.begin() + from + count, hole_.begin() + to);
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (map_[p] != kNoPage && map_[p] >= from && map_[p] < from + count) map_[p] = map_[p] - from + to;
  }
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (shared_[p] && map_[p] != kNoPage) share_view(p);
  }
}

void FrameCopies::discard(uint32_t first, uint32_t count) {
  if (!count) return;
  sync();
  give_back(first, count);
  std::fill(hole_.begin() + first, hole_.begin() + first + count, 1);
}

uint64_t FrameCopies::allocated_bytes() {
  sync();
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (is_copy(p)) write_back(p);
  }
  return held_bytes();
}

// --- the buffer ---

namespace {

class BufferStore final : public FrameCopies {
 public:
  explicit BufferStore(uint32_t pages)
      : FrameCopies(pages),
        memory_(static_cast<uint8_t*>(std::calloc(std::max<size_t>(1, size_t(pages) * kPageBytes), 1))),
        frame_memory_(kFrameBytes) {
    if (!memory_) throw std::runtime_error("EMS: cannot allocate its memory");
    linear_ = memory_.get();
    frame_ = frame_memory_.data();
  }

 private:
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };

  // A hole's bytes are zero already (calloc, or cleared when given back).
  void give_back(uint32_t first, uint32_t count) override {
    for (uint32_t page = first; page < first + count; ++page) {
      if (!hole_[page]) std::memset(store_page(page), 0, kPageBytes);
    }
  }
  uint64_t held_bytes() const override {
    return uint64_t(std::count(hole_.begin(), hole_.end(), 0)) * kPageBytes;
  }

  std::unique_ptr<uint8_t, Free> memory_;
  std::vector<uint8_t> frame_memory_;
};

}  // namespace

std::unique_ptr<EmsStore> make_memfd_store(uint32_t pages);  // ems_memfd_store.cpp

std::unique_ptr<EmsStore> make_ems_store(EmsStoreKind kind, uint32_t pages) {
  if (kind == EmsStoreKind::buffer) return std::make_unique<BufferStore>(pages);
  return make_memfd_store(pages);
}

}  // namespace pc98
