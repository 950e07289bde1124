// Where the EMS driver keeps its pages: every handle's pages side by side in one store of
// 16 KB pages, and the page frame (four physical pages of 16 KB) that shows some of them.
//
// A physical page is plain memory holding a copy of the store page mapped there: mapping
// another page writes the copy back and copies the new page in. Every other access to the
// store (reads, writes, moves) takes the frame's copies into account: reads see what the
// frame shows and writes reach the frame's copies.
//
// A store page shown in two physical pages must be one memory. Two forms meet that:
//  - memfd: the pages live in a sparse memory file; while a page is shown twice, its
//    physical pages are MAP_SHARED views of it, so a write through one is seen through
//    the other at once. Untouched and released pages cost no host memory.
//  - buffer: the pages live in one allocated buffer and every physical page is a copy,
//    even of a page shown twice. The copies of such a page are made one again whenever the
//    driver is next called (map, page map, move, read, write, release): what was written
//    through one physical page since is then in all of them and in the store. Where two
//    of them changed the same byte, the higher physical page wins. This form needs nothing
//    but memory, so it also runs where memory files and fixed mappings do not exist.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "machine/int67.hpp"
#include "machine/settings.hpp"

namespace pc98 {

class EmsStore {
 public:
  static constexpr uint32_t kPageBytes = 16384;
  static constexpr int kPhysicalPages = 4;
  static constexpr uint32_t kFrameBytes = kPhysicalPages * kPageBytes;
  static constexpr uint32_t kNoPage = 0xFFFFFFFF;
  // The store page each physical page shows, or kNoPage.
  using Frame = std::array<uint32_t, kPhysicalPages>;

  virtual ~EmsStore() = default;

  // The four physical pages, side by side; the address stays for the store's life.
  virtual uint8_t* frame() = 0;
  // Shows `next` in the frame, writing back every copy that goes.
  virtual void show(const Frame& next) = 0;
  // Makes what the program wrote through the frame one with the rest (see above).
  virtual void sync() = 0;
  // Bytes [at, at + n) of the store, coherent with the frame.
  virtual void read(uint64_t at, uint8_t* dest, size_t n) = 0;
  virtual void write(uint64_t at, const uint8_t* src, size_t n) = 0;
  // Within the store, overlap safe.
  virtual void move(uint64_t to, uint64_t from, size_t n) = 0;
  // visit(context, bytes, to - from) on bytes [from, to) of one store page where they are
  // kept: in the one copy the frame holds of the page, or else in the store itself, the
  // frame's copies of them written back first and refreshed after. A page that holds nothing is
  // handed over as zeros and stays a hole if the visitor leaves them zero.
  virtual void visit_in_place(uint32_t page, uint32_t from, uint32_t to, EmsPageVisitor visit,
                              void* context) = 0;
  // The driver's own write into the frame at `offset` (a move into the frame seen as
  // conventional memory), one physical page after another so that where two of them show
  // one page the later bytes win. `src` may not lie in the frame.
  virtual void write_frame(uint32_t offset, const uint8_t* src, size_t n) = 0;
  // Store pages [from, from + count) go to [to, to + count), to <= from (compaction); the
  // frame follows the pages it shows.
  virtual void move_pages(uint32_t to, uint32_t from, uint32_t count) = 0;
  // Pages that read as zero from here on and give their memory back; none of them shown.
  virtual void discard(uint32_t first, uint32_t count) = 0;
  // Host memory that holds the pages' data (the frame's copies written back first).
  virtual uint64_t allocated_bytes() = 0;
  // Whether physical page p is a shared view of its page (else a copy, or unmapped).
  virtual bool shows_shared_view(int physical) const = 0;
};

// Whether this host has memory files for EmsStoreKind::memfd.
bool has_memfd_store();

// A store of `pages` pages, all zero; throws std::runtime_error when the host cannot give
// it (or has no memory files, for EmsStoreKind::memfd).
std::unique_ptr<EmsStore> make_ems_store(EmsStoreKind kind, uint32_t pages);

}  // namespace pc98
