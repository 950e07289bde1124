#include "machine/ems.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "machine/bytes.hpp"

namespace pc98 {

namespace {
constexpr char kDeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr size_t kNameOffset = 0x0A;
constexpr uint8_t kIret = 0xCF;
}  // namespace

Ems::Ems(MemoryMap& memory, LowMemory& vectors, uint16_t total_pages)
    : memory_(memory), total_pages_(total_pages), hole_(total_pages, 1) {
  size_t bytes = size_t(total_pages) * kPageBytes;
  fd_ = ::memfd_create("pc98-ems", MFD_CLOEXEC);
  if (fd_ < 0 || ::ftruncate(fd_, off_t(bytes)) != 0)
    throw std::runtime_error("EMS: cannot create its memory");
  if (bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) throw std::runtime_error("EMS: cannot map its memory");
    linear_ = static_cast<uint8_t*>(p);
  }
  void* f = ::mmap(nullptr, kPhysicalPages * kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                   -1, 0);
  if (f == MAP_FAILED) throw std::runtime_error("EMS: cannot reserve the page frame");
  frame_ = static_cast<uint8_t*>(f);
  handles_.resize(kMaxHandles + 1);
  handles_[0].used = true;  // the operating system's handle, with no pages

  std::memset(header_, kIret, sizeof header_);
  std::memcpy(header_ + kNameOffset, kDeviceName, 8);
  memory_.add(uint32_t(kHeaderSegment) << 4, sizeof header_, header_);
  memory_.add(uint32_t(kFrameSegment) << 4, kPhysicalPages * kPageBytes, frame_);
  vectors.set_vector(0x67, FarPtr{kEntryOffset, kHeaderSegment});
}

Ems::~Ems() {
  if (frame_) ::munmap(frame_, kPhysicalPages * kPageBytes);
  if (linear_) ::munmap(linear_, size_t(total_pages_) * kPageBytes);
  if (fd_ >= 0) ::close(fd_);
}

void Ems::set_device_name(const char name[8]) { std::memcpy(header_ + kNameOffset, name, 8); }

uint64_t Ems::allocated_bytes() {
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (!shared_[p] && map_[p].handle != kUnmapped) write_back(p);
  }
  struct stat st {};
  ::fstat(fd_, &st);
  return uint64_t(st.st_blocks) * 512;
}

bool Ems::valid_handle(uint16_t handle) const { return handle <= kMaxHandles && handles_[handle].used; }

uint16_t Ems::handle_pages(uint16_t handle) const {
  return valid_handle(handle) ? handles_[handle].pages : 0;
}

uint16_t Ems::free_pages() const {
  uint32_t used = 0;
  for (const Handle& h : handles_) used += h.used ? h.pages : 0;
  return uint16_t(total_pages_ - used);
}

// --- the frame ---

void Ems::share_view(int physical) {
  uint32_t page = memfd_page(map_[physical]);
  void* r = ::mmap(physical_page(physical), kPageBytes, PROT_READ | PROT_WRITE,
                   MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd_, off_t(page) * kPageBytes);
  if (r == MAP_FAILED) throw std::runtime_error("EMS: cannot map a physical page");
  shared_[physical] = true;
  hole_[page] = 0;  // written through at any time from now on
}

void Ems::plain_memory(int physical) {
  void* r = ::mmap(physical_page(physical), kPageBytes, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (r == MAP_FAILED) throw std::runtime_error("EMS: cannot map a physical page");
  shared_[physical] = false;
}

void Ems::write_back(int physical) {
  uint32_t page = memfd_page(map_[physical]);
  const uint8_t* copy = physical_page(physical);
  if (hole_[page]) {
    // A page never written stays a hole: writing its zeros would make it cost memory.
    bool zero = copy[0] == 0 && std::memcmp(copy, copy + 1, kPageBytes - 1) == 0;
    if (zero) return;
    hole_[page] = 0;
    // A write into the file fills the new memory without the page faults that the first
    // write through the view takes.
    if (::pwrite(fd_, copy, kPageBytes, off_t(page) * kPageBytes) == ssize_t(kPageBytes)) return;
  }
  // A page only read is not written: both sides are still in the cache from the copy-in, so
  // the comparison costs less than the write it saves, and a changed page differs early.
  uint8_t* at = linear_ + size_t(page) * kPageBytes;
  if (std::memcmp(at, copy, kPageBytes) != 0) std::memcpy(at, copy, kPageBytes);
}

void Ems::copy_in(int physical) {
  uint32_t page = memfd_page(map_[physical]);
  if (hole_[page]) {
    std::memset(physical_page(physical), 0, kPageBytes);
  } else {
    std::memcpy(physical_page(physical), linear_ + size_t(page) * kPageBytes, kPageBytes);
  }
}

void Ems::show(const PageMap& next) {
  std::array<bool, kPhysicalPages> want_shared{}, change{};
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (next[p].handle == kUnmapped) continue;
    bool twice = false;
    for (int q = 0; q < kPhysicalPages; ++q) twice |= q != p && next[q] == next[p];
    want_shared[p] = twice || handles_[next[p].handle].exposed;
  }
  for (int p = 0; p < kPhysicalPages; ++p) {
    // A shared view whose page stays is left alone even when it need not be shared any
    // more: it is coherent as it is, and a remap costs more than it saves.
    change[p] = !(next[p] == map_[p]) || (want_shared[p] && !shared_[p]);
  }
  // Every copy that goes is written back before any new copy is read from the memfd.
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (change[p] && !shared_[p] && map_[p].handle != kUnmapped) write_back(p);
  }
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (!change[p]) continue;
    map_[p] = next[p];
    if (want_shared[p]) {
      share_view(p);
    } else if (shared_[p]) {
      plain_memory(p);  // zeroed
      if (map_[p].handle != kUnmapped) copy_in(p);
    } else if (map_[p].handle != kUnmapped) {
      copy_in(p);
    } else {
      std::memset(physical_page(p), 0, kPageBytes);  // an unmapped page reads as zero
    }
  }
}

template <typename F>
void Ems::each_copy(uint64_t lo, uint64_t hi, F f) const {
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (shared_[p] || map_[p].handle == kUnmapped) continue;
    uint64_t start = uint64_t(memfd_page(map_[p])) * kPageBytes;
    uint64_t from = std::max(lo, start), to = std::min(hi, start + kPageBytes);
    if (from < to) f(physical_page(p) + (from - start), linear_ + from, size_t(to - from));
  }
}

void Ems::flush_copies(uint64_t lo, uint64_t hi) {
  each_copy(lo, hi, [&](uint8_t* copy, uint8_t* linear, size_t n) {
    uint32_t page = uint32_t((linear - linear_) / kPageBytes);
    if (hole_[page]) {
      bool zero = copy[0] == 0 && (n == 1 || std::memcmp(copy, copy + 1, n - 1) == 0);
      if (zero) return;
      hole_[page] = 0;
    }
    std::memcpy(linear, copy, n);
  });
}

void Ems::refresh_copies(uint64_t lo, uint64_t hi) {
  each_copy(lo, hi, [](uint8_t* copy, const uint8_t* linear, size_t n) { std::memcpy(copy, linear, n); });
}

void Ems::written(uint64_t lo, uint64_t hi) {
  if (lo >= hi) return;
  for (uint64_t page = lo / kPageBytes; page <= (hi - 1) / kPageBytes; ++page) hole_[page] = 0;
  refresh_copies(lo, hi);
}

// --- allocation ---

long Ems::find_run(uint32_t pages) const {
  std::vector<std::pair<uint32_t, uint32_t>> used;  // [start, end)
  for (const Handle& h : handles_) {
    if (h.used && h.pages) used.emplace_back(h.base_page, h.base_page + h.pages);
  }
  std::sort(used.begin(), used.end());
  uint32_t cursor = 0;
  for (auto [start, end] : used) {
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
  std::sort(order.begin(), order.end(),
            [&](uint16_t a, uint16_t b) { return handles_[a].base_page < handles_[b].base_page; });
  // The frame's copies belong to {handle, logical page} and stay right as the pages move;
  // the shared views follow their pages below.
  uint32_t cursor = 0;
  for (uint16_t h : order) {
    Handle& hd = handles_[h];
    if (hd.base_page != cursor) {
      std::memmove(linear_ + size_t(cursor) * kPageBytes, linear_ + size_t(hd.base_page) * kPageBytes,
                   size_t(hd.pages) * kPageBytes);
      std::copy(hole_.begin() + hd.base_page, hole_.begin() + hd.base_page + hd.pages,
                hole_.begin() + cursor);
      hd.base_page = cursor;
    }
    cursor += hd.pages;
  }
  if (cursor < total_pages_) {
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(cursor) * kPageBytes,
                off_t(total_pages_ - cursor) * kPageBytes);
    std::fill(hole_.begin() + cursor, hole_.end(), 1);
  }
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (shared_[p] && map_[p].handle != kUnmapped) share_view(p);
  }
}

uint8_t Ems::allocate(uint16_t pages, uint16_t* handle) {
  if (pages == 0) return ems_status::kZeroPages;
  if (pages > total_pages_) return ems_status::kMoreThanTotal;
  if (pages > free_pages()) return ems_status::kMoreThanFree;
  uint16_t h = 1;
  while (h <= kMaxHandles && handles_[h].used) ++h;
  if (h > kMaxHandles) return ems_status::kNoMoreHandles;
  long at = find_run(pages);
  if (at < 0) {
    compact();
    at = find_run(pages);
  }
  handles_[h] = Handle{true, false, uint32_t(at), pages};
  *handle = h;
  return ems_status::kOk;
}

uint8_t Ems::release(uint16_t handle) {
  if (handle == 0 || !valid_handle(handle)) return ems_status::kInvalidHandle;
  PageMap next = map_;
  for (Mapping& m : next) {
    if (m.handle == handle) m = Mapping{};
  }
  show(next);
  Handle& h = handles_[handle];
  if (h.pages) {
    // Give the memory back; the pages read as zero when allocated again.
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(h.base_page) * kPageBytes,
                off_t(h.pages) * kPageBytes);
    std::fill(hole_.begin() + h.base_page, hole_.begin() + h.base_page + h.pages, 1);
  }
  h = Handle{};
  return ems_status::kOk;
}

// --- mapping ---

uint8_t Ems::map(uint8_t physical, uint16_t logical, uint16_t handle) {
  if (!valid_handle(handle)) return ems_status::kInvalidHandle;
  if (physical >= kPhysicalPages) return ems_status::kPhysicalPageOutOfRange;
  PageMap next = map_;
  if (logical == kUnmapped) {
    next[physical] = Mapping{};
  } else {
    // A page beyond the handle is refused and the previous mapping stays.
    if (logical >= handles_[handle].pages) return ems_status::kLogicalPageOutOfRange;
    next[physical] = Mapping{handle, logical};
  }
  if (next != map_) show(next);
  return ems_status::kOk;
}

std::array<uint16_t, 2> Ems::mapping(int physical) const {
  return {map_[physical].handle, map_[physical].logical};
}

void Ems::save_map(uint8_t* dest) const {
  for (int p = 0; p < kPhysicalPages; ++p) {
    put_le16(dest + 4 * p, map_[p].handle);
    put_le16(dest + 4 * p + 2, map_[p].logical);
  }
}

uint8_t Ems::restore_map(const uint8_t* src) {
  PageMap next{};
  for (int p = 0; p < kPhysicalPages; ++p) {
    Mapping m{get_le16(src + 4 * p), get_le16(src + 4 * p + 2)};
    if (m.handle != kUnmapped && (!valid_handle(m.handle) || m.logical >= handles_[m.handle].pages))
      return ems_status::kInternalError;  // a map saved for memory released since
    if (m.handle == kUnmapped) m = Mapping{};
    next[p] = m;
  }
  if (next != map_) show(next);
  return ems_status::kOk;
}

uint16_t Ems::mappable_array(uint8_t* dest) const {
  for (int p = 0; p < kPhysicalPages; ++p) {
    put_le16(dest + 4 * p, uint16_t(kFrameSegment + p * (kPageBytes >> 4)));
    put_le16(dest + 4 * p + 2, uint16_t(p));
  }
  return kPhysicalPages;
}

// --- the linear view ---

bool Ems::contains(uint16_t handle, uint32_t address, uint32_t length) const {
  return valid_handle(handle) && uint64_t(address) + length <= uint64_t(handles_[handle].pages) * kPageBytes;
}

bool Ems::read(uint16_t handle, uint32_t address, uint8_t* dest, uint32_t length) const {
  if (!contains(handle, address, length)) return false;
  uint64_t lo = uint64_t(handles_[handle].base_page) * kPageBytes + address, hi = lo + length;
  // From the memfd, holes as zeros (reading a hole through the view would allocate it),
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
  each_copy(lo, hi, [&](const uint8_t* copy, const uint8_t* linear, size_t n) {
    std::memcpy(dest + (uint64_t(linear - linear_) - lo), copy, n);
  });
  return true;
}

bool Ems::write(uint16_t handle, uint32_t address, const uint8_t* src, uint32_t length) {
  if (!contains(handle, address, length)) return false;
  uint64_t lo = uint64_t(handles_[handle].base_page) * kPageBytes + address;
  if (length) std::memcpy(linear_ + lo, src, length);
  written(lo, lo + length);
  return true;
}

uint8_t* Ems::handle_memory(uint16_t handle, uint32_t address, uint32_t length) {
  if (!contains(handle, address, length)) return nullptr;
  Handle& h = handles_[handle];
  if (!h.exposed) {
    h.exposed = true;
    show(map_);  // its copies in the frame become shared views, written back first
    std::fill(hole_.begin() + h.base_page, hole_.begin() + h.base_page + h.pages, 0);
  }
  return linear_ + size_t(h.base_page) * kPageBytes + address;
}

uint8_t* Ems::side(const uint8_t* d, size_t type_at, size_t handle_at, size_t offset_at, size_t page_at,
                   uint32_t length, uint8_t* status, uint16_t* handle, uint32_t* address) {
  uint8_t type = d[type_at];
  uint16_t h = get_le16(d + handle_at);
  uint16_t offset = get_le16(d + offset_at);
  uint16_t page = get_le16(d + page_at);
  if (type == ems_move_region::kConventional) {
    FarPtr p{offset, page};
    if (uint64_t(p.linear()) + length > 0x100000) {
      *status = ems_status::kBeyondOneMegabyte;
      return nullptr;
    }
    uint8_t* host = memory_.resolve(p, length ? length : 1);
    if (!host) *status = ems_status::kBeyondOneMegabyte;
    *handle = kUnmapped;
    return host;
  }
  if (type != ems_move_region::kExpanded) {
    *status = ems_status::kUndefinedMemoryType;
    return nullptr;
  }
  if (!valid_handle(h)) {
    *status = ems_status::kInvalidHandle;
    return nullptr;
  }
  if (offset >= kPageBytes) {
    *status = ems_status::kOffsetOutOfRange;
    return nullptr;
  }
  if (page >= handles_[h].pages && !(length == 0 && page == handles_[h].pages && offset == 0)) {
    *status = ems_status::kLogicalPageOutOfRange;
    return nullptr;
  }
  uint32_t addr = uint32_t(page) * kPageBytes + offset;
  if (uint64_t(addr) + length > uint64_t(handles_[h].pages) * kPageBytes) {
    *status = ems_status::kRegionTooLong;
    return nullptr;
  }
  *handle = h;
  *address = addr;
  return linear_ + size_t(handles_[h].base_page) * kPageBytes + addr;
}

uint8_t Ems::move(const uint8_t* d) {
  using namespace ems_move_region;
  if (recording_moves_) {
    std::array<uint8_t, kSize> copy;
    std::memcpy(copy.data(), d, kSize);
    moves_.push_back(copy);
  }
  uint32_t length = get_le32(d + kLength);
  if (length > kMaxMoveBytes) return ems_status::kRegionOver1MB;
  uint8_t status = ems_status::kOk;
  uint16_t sh = 0, dh = 0;
  uint32_t sa = 0, da = 0;
  uint8_t* src = side(d, kSourceType, kSourceHandle, kSourceOffset, kSourcePage, length, &status, &sh, &sa);
  if (!src) return status;
  uint8_t* dst = side(d, kDestinationType, kDestinationHandle, kDestinationOffset, kDestinationPage, length,
                      &status, &dh, &da);
  if (!dst) return status;
  if (length) {
    // The linear view around the frame: the source's bytes that a copy holds go to the
    // memfd first, and the destination's copies take the moved bytes after.
    uint64_t base_s = sh == kUnmapped ? 0 : uint64_t(handles_[sh].base_page) * kPageBytes;
    uint64_t base_d = dh == kUnmapped ? 0 : uint64_t(handles_[dh].base_page) * kPageBytes;
    if (sh != kUnmapped) flush_copies(base_s + sa, base_s + sa + length);
    auto in_frame = [&](const uint8_t* p) {
      return p < frame_ + kPhysicalPages * kPageBytes && frame_ < p + length;
    };
    if ((sh == kUnmapped && in_frame(src)) || (dh == kUnmapped && in_frame(dst))) {
      // The frame may show the other side's memory at another address (a shared view),
      // where memmove could not see the overlap: go through a buffer.
      // Into the frame it goes one physical page after another, so that where two of them
      // show one page the later bytes win, as with a forward copy.
      bounce_.resize(length);
      std::memcpy(bounce_.data(), src, length);
      for (uint32_t at = 0; at < length;) {
        uintptr_t a = uintptr_t(dst + at), f = uintptr_t(frame_);
        uint32_t piece = length - at;
        if (a >= f && a < f + kPhysicalPages * kPageBytes)
          piece = std::min<uint32_t>(piece, kPageBytes - uint32_t((a - f) % kPageBytes));
        std::memcpy(dst + at, bounce_.data() + at, piece);
        at += piece;
      }
    } else {
      std::memmove(dst, src, length);
    }
    if (dh != kUnmapped) written(base_d + da, base_d + da + length);
  }
  bool overlap = sh == dh && sh != kUnmapped && sa < da + length && da < sa + length;
  return overlap ? ems_status::kOverlapMoved : ems_status::kOk;
}

}  // namespace pc98
