// What both EMS stores share (see ems_store.hpp): the store's pages at `linear_`, the frame's
// copies of them, and the bookkeeping that keeps the two coherent. A form supplies its
// memory and may show a page that is shown twice as shared views instead of copies.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "machine/ems_store.hpp"

namespace pc98 {

class FrameCopies : public EmsStore {
 public:
  uint8_t* frame() override { return frame_; }
  void show(const Frame& next) override;
  void sync() override;
  void read(uint64_t at, uint8_t* dest, size_t n) override;
  void write(uint64_t at, const uint8_t* src, size_t n) override;
  void move(uint64_t to, uint64_t from, size_t n) override;
  void visit_in_place(uint32_t page, uint32_t from, uint32_t to, EmsPageVisitor visit,
                      void* context) override;
  void write_frame(uint32_t offset, const uint8_t* src, size_t n) override;
  void move_pages(uint32_t to, uint32_t from, uint32_t count) override;
  void discard(uint32_t first, uint32_t count) override;
  uint64_t allocated_bytes() override;
  bool shows_shared_view(int physical) const override { return shared_[physical]; }

 protected:
  explicit FrameCopies(uint32_t pages) : pages_(pages), hole_(pages, 1) {}

  // --- what a form supplies ---
  // Whether a page shown in two physical pages is shown as shared views of it.
  virtual bool shares_doubles() const { return false; }
  // Physical page p: a shared view of store page map_[p] / private zeroed memory.
  virtual void share_view(int physical);
  virtual void plain_memory(int physical);
  // Fills a store page that is a hole with a copy's bytes; false: the caller copies them.
  virtual bool fill_hole(uint32_t page, const uint8_t* copy);
  // Pages [first, first + count) read as zero from here on.
  virtual void give_back(uint32_t first, uint32_t count) = 0;
  // Host memory that holds the pages (the copies are written back).
  virtual uint64_t held_bytes() const = 0;

  uint8_t* physical_page(int p) const { return frame_ + size_t(p) * kPageBytes; }
  uint8_t* store_page(uint32_t page) const { return linear_ + size_t(page) * kPageBytes; }

  uint32_t pages_;
  uint8_t* linear_ = nullptr;  // pages_ pages, set by the form
  uint8_t* frame_ = nullptr;   // kFrameBytes, set by the form
  Frame map_ = {kNoPage, kNoPage, kNoPage, kNoPage};
  std::array<bool, kPhysicalPages> shared_{};
  // Per store page: known to hold nothing (reads as zero, costs no memory), so a copy of it
  // is made with memset and an untouched copy is not written back.
  std::vector<uint8_t> hole_;

 private:
  bool is_copy(int p) const { return !shared_[p] && map_[p] != kNoPage; }
  void write_back(int physical);
  void copy_in(int physical);
  // Calls f(frame bytes, store bytes, count) for each part of store bytes [lo, hi) that a
  // physical page holds as a copy.
  template <typename F>
  void each_copy(uint64_t lo, uint64_t hi, F f) const;
  void flush_copies(uint64_t lo, uint64_t hi);    // the copies' bytes into the store
  void refresh_copies(uint64_t lo, uint64_t hi);  // the store's bytes into the copies
  void written(uint64_t lo, uint64_t hi);         // the store's bytes [lo, hi) were written
  void merge(uint32_t page);                      // the copies of a page shown twice made one
  void note_doubles();

  // Some page is held by two copies: they must be merged before anything reads them.
  bool doubled_ = false;
  std::vector<uint8_t> merged_;
  std::vector<uint8_t> hole_bytes_;  // a hole's zeros for a visitor, made on first use
};

}  // namespace pc98
