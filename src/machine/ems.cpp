/*
 * Hands out expanded memory as runs of 16 KB pages in one store and shows up to four of those
 * pages in the frame. handles_ tells where each handle's run begins, map_ which {handle, logical
 * page} each physical page shows, and show() turns the second into store pages by way of the
 * first. Requests check their arguments before they touch handles or mapping, so an error status
 * leaves both as they were. A move first resolves each side to host memory or to a store address,
 * then picks the copy that keeps frame and store in step.
 */
#include "machine/ems.hpp"

#include <algorithm>
#include <cstring>

#include "machine/bytes.hpp"

namespace pc98 {

namespace {
constexpr char kDeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr size_t kNameOffset = 0x0A;
constexpr uint8_t kIret = 0xCF;
}  // namespace

Ems::Ems(MemoryMap& memory, LowMemory& vectors, uint16_t total_pages, EmsStoreKind store)
    : memory_(memory), total_pages_(total_pages), store_(make_ems_store(store, total_pages)) {
  // Handle numbers run from 0 to kMaxHandles inclusive, so one more entry than the highest number.
  handles_.resize(kMaxHandles + 1);
  handles_[0].used = true;  // the operating system's handle, with no pages

  // The name covers bytes 0Ah to 11h, so the entry point at 12h, the byte right after it, is still
  // an IRET.
  std::memset(header_, kIret, sizeof header_);
  std::memcpy(header_ + kNameOffset, kDeviceName, 8);
  memory_.add(uint32_t(kHeaderSegment) << 4, sizeof header_, header_);
  memory_.add(uint32_t(kFrameSegment) << 4, kPhysicalPages * kPageBytes, store_->frame());
  vectors.set_vector(0x67, FarPtr{kEntryOffset, kHeaderSegment});
}

Ems::~Ems() = default;

void Ems::set_device_name(const char name[8]) { std::memcpy(header_ + kNameOffset, name, 8); }

// The range test must come first: the handle can be any 16-bit value, FFFFh included, and would
// index past the table.
bool Ems::valid_handle(uint16_t handle) const { return handle <= kMaxHandles && handles_[handle].used; }

uint16_t Ems::handle_pages(uint16_t handle) const {
  return valid_handle(handle) ? handles_[handle].pages : 0;
}

// Summed from the handles on each call, so there is no separate counter to keep in step with
// allocate() and release().
uint16_t Ems::free_pages() const {
  uint32_t used = 0;
  for (const Handle& h : handles_) used += h.used ? h.pages : 0;
  return uint16_t(total_pages_ - used);
}

// --- the frame ---

void Ems::show(const PageMap& next) {
  // Mapped entries must already name a used handle and a page inside it, as nothing is checked
  // here. If a handle's run begins at store page 10, its logical page 2 is store page 12.
  EmsStore::Frame pages;
  for (int p = 0; p < kPhysicalPages; ++p) {
    pages[p] = next[p].handle == kUnmapped ? EmsStore::kNoPage
                                           : handles_[next[p].handle].base_page + next[p].logical;
  }
  map_ = next;
  store_->show(pages);
}

// --- allocation ---

long Ems::find_run(uint32_t pages) const {
  // First fit: the start of the lowest gap that holds the request, or -1. With 16 pages and runs
  // [0, 4) and [10, 12), a request for 5 gets page 4, while one for 7 gets -1 although 10 pages
  // are free.
  std::vector<std::pair<uint32_t, uint32_t>> used;  // [start, end)
  for (const Handle& h : handles_) {
    if (h.used && h.pages) used.emplace_back(h.base_page, h.base_page + h.pages);
  }
  std::sort(used.begin(), used.end());
  uint32_t cursor = 0;
  for (auto [start, end] : used) {
    // Runs never overlap, so in sorted order start is not below cursor and the unsigned difference
    // cannot wrap.
    if (start - cursor >= pages) return long(cursor);
    cursor = std::max(cursor, end);
  }
  return total_pages_ - cursor >= pages ? long(cursor) : -1;
}

void Ems::compact() {
  std::vector<uint16_t> order;
  for (uint16_t h = 0; h <= kMaxHandles; ++h) {
    if (handles_[h].used && handles_[h].pages) order.push_back(h);
  }
  // Lowest run first: each then slides down over pages already vacated. In another order a run
  // could land on one that has not moved yet.
  std::sort(order.begin(), order.end(),
            [&](uint16_t a, uint16_t b) { return handles_[a].base_page < handles_[b].base_page; });
  // The frame follows the pages it shows: map_ names {handle, logical page}, which stays.
  uint32_t cursor = 0;
  for (uint16_t h : order) {
    Handle& hd = handles_[h];
    if (hd.base_page != cursor) {
      store_->move_pages(cursor, hd.base_page, hd.pages);
      hd.base_page = cursor;
    }
    cursor += hd.pages;
  }
  // The tail still holds bytes of runs that moved down; a later allocation there must read as
  // zero.
  if (cursor < total_pages_) store_->discard(cursor, total_pages_ - cursor);
}

uint8_t Ems::allocate(uint16_t pages, uint16_t* handle) {
  if (pages == 0) return ems_status::kZeroPages;
  if (pages > total_pages_) return ems_status::kMoreThanTotal;
  if (pages > free_pages()) return ems_status::kMoreThanFree;
  // The search starts at 1 because handle 0 is taken from the start; the lowest released number is
  // used again first.
  uint16_t h = 1;
  while (h <= kMaxHandles && handles_[h].used) ++h;
  if (h > kMaxHandles) return ems_status::kNoMoreHandles;
  long at = find_run(pages);
  // Enough pages are free but scattered. After compact() they form one run at the end, so the
  // second search cannot fail.
  if (at < 0) {
    compact();
    at = find_run(pages);
  }
  handles_[h] = Handle{true, uint32_t(at), pages};
  *handle = h;
  return ems_status::kOk;
}

uint8_t Ems::release(uint16_t handle) {
  if (handle == 0 || !valid_handle(handle)) return ems_status::kInvalidHandle;
  PageMap next = map_;
  for (Mapping& m : next) {
    if (m.handle == handle) m = Mapping{};
  }
  // The pages must leave the frame before they are discarded: show() writes departing copies back
  // to the store, which after the discard would put old bytes into pages meant to read as zero.
  show(next);
  Handle& h = handles_[handle];
  store_->discard(h.base_page, h.pages);  // the pages read as zero when allocated again
  h = Handle{};
  return ems_status::kOk;
}

// --- mapping ---

uint8_t Ems::map(uint8_t physical, uint16_t logical, uint16_t handle) {
  if (!valid_handle(handle)) return ems_status::kInvalidHandle;
  if (physical >= kPhysicalPages) return ems_status::kPhysicalPageOutOfRange;
  PageMap next = map_;
  // Unmapping still needs a valid handle, though the handle is not stored.
  if (logical == kUnmapped) {
    next[physical] = Mapping{};
  } else {
    // A page beyond the handle is refused and the previous mapping stays.
    if (logical >= handles_[handle].pages) return ems_status::kLogicalPageOutOfRange;
    next[physical] = Mapping{handle, logical};
  }
  // Even when the mapping stays the same, a page shown twice may have been written through one of
  // its copies, and sync() makes them agree.
  if (next != map_)
    show(next);
  else
    store_->sync();
  return ems_status::kOk;
}

std::array<uint16_t, 2> Ems::mapping(int physical) const {
  return {map_[physical].handle, map_[physical].logical};
}

// Four entries of {handle, logical page}, 4 bytes each. Store pages are left out, so a saved map
// still holds after compact() has moved the runs.
void Ems::save_map(uint8_t* dest) const {
  for (int p = 0; p < kPhysicalPages; ++p) {
    put_le16(dest + 4 * p, map_[p].handle);
    put_le16(dest + 4 * p + 2, map_[p].logical);
  }
}

uint8_t Ems::restore_map(const uint8_t* src) {
  // The new map is built aside and shown only once all four entries pass, so a bad one changes
  // nothing.
  PageMap next{};
  for (int p = 0; p < kPhysicalPages; ++p) {
    Mapping m{get_le16(src + 4 * p), get_le16(src + 4 * p + 2)};
    if (m.handle != kUnmapped && (!valid_handle(m.handle) || m.logical >= handles_[m.handle].pages))
      return ems_status::kInternalError;  // a map saved for memory released since
    // Clears the leftover logical page, so that two unmapped entries compare equal below.
    if (m.handle == kUnmapped) m = Mapping{};
    next[p] = m;
  }
  if (next != map_)
    show(next);
  else
    store_->sync();
  return ems_status::kOk;
}

uint16_t Ems::mappable_array(uint8_t* dest) const {
  for (int p = 0; p < kPhysicalPages; ++p) {
    // Segments count 16-byte paragraphs, so a page is 400h of them: C000h, C400h, C800h, CC00h.
    put_le16(dest + 4 * p, uint16_t(kFrameSegment + p * (kPageBytes >> 4)));
    put_le16(dest + 4 * p + 2, uint16_t(p));
  }
  return kPhysicalPages;
}

// --- the driver's own access ---

bool Ems::contains(uint16_t handle, uint32_t address, uint32_t length) const {
  // The sum is taken in 64 bits, as address + length could wrap in 32. An empty range right at the
  // end counts as inside.
  return valid_handle(handle) && uint64_t(address) + length <= uint64_t(handles_[handle].pages) * kPageBytes;
}

bool Ems::read(uint16_t handle, uint32_t address, uint8_t* dest, uint32_t length) const {
  if (!contains(handle, address, length)) return false;
  store_->read(store_address(handle, address), dest, length);
  return true;
}

bool Ems::write(uint16_t handle, uint32_t address, const uint8_t* src, uint32_t length) {
  if (!contains(handle, address, length)) return false;
  store_->write(store_address(handle, address), src, length);
  return true;
}

uint8_t Ems::visit_page(uint16_t handle, uint32_t logical, uint8_t physical, uint32_t from, uint32_t to,
                        EmsPageVisitor visit, void* context) {
  // The checks keep the order of map(), so that a call with several faults gives the same status.
  if (!valid_handle(handle)) return ems_status::kInvalidHandle;
  if (physical >= kPhysicalPages) return ems_status::kPhysicalPageOutOfRange;
  if (logical >= handles_[handle].pages) return ems_status::kLogicalPageOutOfRange;
  store_->visit_in_place(handles_[handle].base_page + logical, from, std::min(to, kPageBytes), visit,
                         context);
  return ems_status::kOk;
}

// --- moves ---

bool Ems::in_frame(const uint8_t* p, uint32_t length) const {
  const uint8_t* f = store_->frame();
  // Any overlap counts, even a partial one, and an empty range is tested as one byte.
  return p && p < f + kPhysicalPages * kPageBytes && f < p + std::max<uint32_t>(length, 1);
}

bool Ems::side(const uint8_t* d, size_t type_at, size_t handle_at, size_t offset_at, size_t page_at,
               uint32_t length, uint8_t* status, Region* region) {
  uint8_t type = d[type_at];
  uint16_t h = get_le16(d + handle_at);
  uint16_t offset = get_le16(d + offset_at);
  uint16_t page = get_le16(d + page_at);
  if (type == ems_move_region::kConventional) {
    // For conventional memory the page field holds the segment.
    FarPtr p{offset, page};
    // A region may end exactly at 1 MB: F000h:FFFFh passes with length 1 and fails with length 2.
    if (uint64_t(p.linear()) + length > 0x100000) {
      *status = ems_status::kBeyondOneMegabyte;
      return false;
    }
    region->host = memory_.resolve(p, length ? length : 1);
    if (!region->host) *status = ems_status::kBeyondOneMegabyte;
    return region->host != nullptr;
  }
  if (type != ems_move_region::kExpanded) {
    *status = ems_status::kUndefinedMemoryType;
    return false;
  }
  if (!valid_handle(h)) {
    *status = ems_status::kInvalidHandle;
    return false;
  }
  if (offset >= kPageBytes) {
    *status = ems_status::kOffsetOutOfRange;
    return false;
  }
  // An empty region may sit just past the end: with 4 pages, page 4 at offset 0 passes if length
  // is 0.
  if (page >= handles_[h].pages && !(length == 0 && page == handles_[h].pages && offset == 0)) {
    *status = ems_status::kLogicalPageOutOfRange;
    return false;
  }
  uint32_t addr = uint32_t(page) * kPageBytes + offset;
  if (uint64_t(addr) + length > uint64_t(handles_[h].pages) * kPageBytes) {
    *status = ems_status::kRegionTooLong;
    return false;
  }
  region->handle = h;
  region->address = addr;
  region->at = store_address(h, addr);
  return true;
}

uint8_t Ems::move(const uint8_t* d) {
  using namespace ems_move_region;
  // Recorded before the checks, so refused moves are in the record too.
  if (recording_moves_) {
    std::array<uint8_t, kSize> copy;
    std::memcpy(copy.data(), d, kSize);
    moves_.push_back(copy);
  }
  uint32_t length = get_le32(d + kLength);
  if (length > kMaxMoveBytes) return ems_status::kRegionOver1MB;
  uint8_t status = ems_status::kOk;
  Region src, dst;
  if (!side(d, kSourceType, kSourceHandle, kSourceOffset, kSourcePage, length, &status, &src)) return status;
  if (!side(d, kDestinationType, kDestinationHandle, kDestinationOffset, kDestinationPage, length, &status,
            &dst))
    return status;
  if (length) {
    store_->sync();  // the frame as the program left it, where a side reads it directly
    if (!src.host && !dst.host) {
      store_->move(dst.at, src.at, length);
    } else if (!dst.host) {
      // The store's write reaches the frame's copies, which the source may be.
      const uint8_t* from = src.host;
      if (in_frame(src.host, length)) {
        bounce_.assign(src.host, src.host + length);
        from = bounce_.data();
      }
      store_->write(dst.at, from, length);
    } else if (!in_frame(dst.host, length)) {
      // memmove, since two conventional regions may overlap.
      if (src.host)
        std::memmove(dst.host, src.host, length);
      else
        store_->read(src.at, dst.host, length);
    } else {
      // Into the frame: through the store, which keeps a page shown twice one memory, and
      // through a buffer, since the frame may show the source's memory at another address.
      bounce_.resize(length);
      if (src.host)
        std::memcpy(bounce_.data(), src.host, length);
      else
        store_->read(src.at, bounce_.data(), length);
      store_->write_frame(uint32_t(dst.host - store_->frame()), bounce_.data(), length);
    }
  }
  // Overlap is reported only within one handle, and the bytes have moved anyway. From 0 to 100,
  // length 200 overlaps; length 100 only touches and gives kOk.
  bool overlap = src.handle == dst.handle && src.handle != kUnmapped && src.address < dst.address + length &&
                 dst.address < src.address + length;
  return overlap ? ems_status::kOverlapMoved : ems_status::kOk;
}

}  // namespace pc98
