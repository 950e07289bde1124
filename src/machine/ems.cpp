#include "machine/ems.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "machine/bytes.hpp"
#include "machine/machine.hpp"

namespace pc98 {

namespace {
constexpr char kDeviceName[8] = {'E', 'M', 'M', 'X', 'X', 'X', 'X', '0'};
constexpr size_t kNameOffset = 0x0A;
constexpr uint8_t kIret = 0xCF;
}  // namespace

Ems::Ems(Machine& machine, uint16_t total_pages) : machine_(machine), total_pages_(total_pages) {
  size_t bytes = size_t(total_pages) * kPageBytes;
  fd_ = ::memfd_create("pc98-ems", MFD_CLOEXEC);
  if (fd_ < 0 || ::ftruncate(fd_, off_t(bytes)) != 0) throw std::runtime_error("EMS: cannot create its memory");
  if (bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (p == MAP_FAILED) throw std::runtime_error("EMS: cannot map its memory");
    linear_ = static_cast<uint8_t*>(p);
  }
  void* f = ::mmap(nullptr, kPhysicalPages * kPageBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (f == MAP_FAILED) throw std::runtime_error("EMS: cannot reserve the page frame");
  frame_ = static_cast<uint8_t*>(f);
  for (int p = 0; p < kPhysicalPages; ++p) view_page(p);
  handles_.resize(kMaxHandles + 1);
  handles_[0].used = true;  // the operating system's handle, with no pages

  std::memset(header_, kIret, sizeof header_);
  std::memcpy(header_ + kNameOffset, kDeviceName, 8);
  machine_.memory().add(uint32_t(kHeaderSegment) << 4, sizeof header_, header_);
  machine_.memory().add(uint32_t(kFrameSegment) << 4, kPhysicalPages * kPageBytes, frame_);
  machine_.set_vector(0x67, FarPtr{kEntryOffset, kHeaderSegment});
}

Ems::~Ems() {
  if (frame_) ::munmap(frame_, kPhysicalPages * kPageBytes);
  if (linear_) ::munmap(linear_, size_t(total_pages_) * kPageBytes);
  if (fd_ >= 0) ::close(fd_);
}

void Ems::set_device_name(const char name[8]) { std::memcpy(header_ + kNameOffset, name, 8); }

uint64_t Ems::allocated_bytes() const {
  struct stat st {};
  ::fstat(fd_, &st);
  return uint64_t(st.st_blocks) * 512;
}

bool Ems::valid_handle(uint16_t handle) const { return handle <= kMaxHandles && handles_[handle].used; }

uint16_t Ems::handle_pages(uint16_t handle) const { return valid_handle(handle) ? handles_[handle].pages : 0; }

uint16_t Ems::free_pages() const {
  uint32_t used = 0;
  for (const Handle& h : handles_) used += h.used ? h.pages : 0;
  return uint16_t(total_pages_ - used);
}

void Ems::view_page(int physical) {
  uint8_t* at = frame_ + size_t(physical) * kPageBytes;
  const Mapping& m = map_[physical];
  void* r;
  if (m.handle == kUnmapped) {
    r = ::mmap(at, kPageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  } else {
    off_t offset = off_t(handles_[m.handle].base_page + m.logical) * kPageBytes;
    // Populated at once: cheaper than the four faults of its first use (a mapping is a
    // costly call on some hosts, and the program maps pages to use them).
    r = ::mmap(at, kPageBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED | MAP_POPULATE, fd_, offset);
  }
  if (r == MAP_FAILED) throw std::runtime_error("EMS: cannot map a physical page");
}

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
  std::sort(order.begin(), order.end(), [&](uint16_t a, uint16_t b) { return handles_[a].base_page < handles_[b].base_page; });
  uint32_t cursor = 0;
  for (uint16_t h : order) {
    Handle& hd = handles_[h];
    if (hd.base_page != cursor) {
      std::memmove(linear_ + size_t(cursor) * kPageBytes, linear_ + size_t(hd.base_page) * kPageBytes,
                   size_t(hd.pages) * kPageBytes);
      hd.base_page = cursor;
    }
    cursor += hd.pages;
  }
  if (cursor < total_pages_) {
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(cursor) * kPageBytes,
                off_t(total_pages_ - cursor) * kPageBytes);
  }
  for (int p = 0; p < kPhysicalPages; ++p) view_page(p);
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
  handles_[h] = Handle{true, uint32_t(at), pages};
  *handle = h;
  return ems_status::kOk;
}

uint8_t Ems::release(uint16_t handle) {
  if (handle == 0 || !valid_handle(handle)) return ems_status::kInvalidHandle;
  Handle& h = handles_[handle];
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (map_[p].handle == handle) {
      map_[p] = Mapping{};
      view_page(p);
    }
  }
  if (h.pages) {
    // Give the memory back; the pages read as zero when allocated again.
    ::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(h.base_page) * kPageBytes,
                off_t(h.pages) * kPageBytes);
  }
  h = Handle{};
  return ems_status::kOk;
}

uint8_t Ems::map(uint8_t physical, uint16_t logical, uint16_t handle) {
  if (!valid_handle(handle)) return ems_status::kInvalidHandle;
  if (physical >= kPhysicalPages) return ems_status::kPhysicalPageOutOfRange;
  if (logical == kUnmapped) {
    map_[physical] = Mapping{};
  } else {
    // A page beyond the handle is refused and the previous mapping stays.
    if (logical >= handles_[handle].pages) return ems_status::kLogicalPageOutOfRange;
    if (map_[physical].handle == handle && map_[physical].logical == logical) return ems_status::kOk;
    map_[physical] = Mapping{handle, logical};
  }
  view_page(physical);
  return ems_status::kOk;
}

std::array<uint16_t, 2> Ems::mapping(int physical) const { return {map_[physical].handle, map_[physical].logical}; }

void Ems::save_map(uint8_t* dest) const {
  for (int p = 0; p < kPhysicalPages; ++p) {
    put_le16(dest + 4 * p, map_[p].handle);
    put_le16(dest + 4 * p + 2, map_[p].logical);
  }
}

uint8_t Ems::restore_map(const uint8_t* src) {
  std::array<Mapping, kPhysicalPages> next{};
  for (int p = 0; p < kPhysicalPages; ++p) {
    Mapping m{get_le16(src + 4 * p), get_le16(src + 4 * p + 2)};
    if (m.handle != kUnmapped && (!valid_handle(m.handle) || m.logical >= handles_[m.handle].pages))
      return ems_status::kInternalError;  // a map saved for memory released since
    next[p] = m;
  }
  for (int p = 0; p < kPhysicalPages; ++p) {
    if (next[p].handle != map_[p].handle || next[p].logical != map_[p].logical) {
      map_[p] = next[p];
      view_page(p);
    }
  }
  return ems_status::kOk;
}

uint16_t Ems::mappable_array(uint8_t* dest) const {
  for (int p = 0; p < kPhysicalPages; ++p) {
    put_le16(dest + 4 * p, uint16_t(kFrameSegment + p * (kPageBytes >> 4)));
    put_le16(dest + 4 * p + 2, uint16_t(p));
  }
  return kPhysicalPages;
}

uint8_t* Ems::handle_memory(uint16_t handle, uint32_t address, uint32_t length) {
  if (!valid_handle(handle)) return nullptr;
  const Handle& h = handles_[handle];
  if (uint64_t(address) + length > uint64_t(h.pages) * kPageBytes) return nullptr;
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
    uint8_t* host = machine_.memory().resolve(p, length ? length : 1);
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
  uint8_t* dst = side(d, kDestinationType, kDestinationHandle, kDestinationOffset, kDestinationPage, length, &status,
                      &dh, &da);
  if (!dst) return status;
  if (length) std::memmove(dst, src, length);
  bool overlap = sh == dh && sh != kUnmapped && sa < da + length && da < sa + length;
  return overlap ? ems_status::kOverlapMoved : ems_status::kOk;
}

// --- the services ---

namespace {
Ems* ems_call() {
  Machine& m = machine();
  m.begin_call();
  return m.ems();
}
}  // namespace

EmsPageCounts int67_page_counts() {
  Ems* e = ems_call();
  if (!e) return {0x42, 0, 0};
  return {ems_status::kOk, e->free_pages(), e->total_pages()};
}

EmsAllocation int67_allocate(uint16_t pages) {
  Ems* e = ems_call();
  if (!e) return {0x43, 0};
  EmsAllocation a;
  a.status = e->allocate(pages, &a.handle);
  return a;
}

uint8_t int67_map(uint16_t handle, uint16_t logical, uint8_t physical) {
  Ems* e = ems_call();
  return e ? e->map(physical, logical, handle) : 0x44;
}

uint8_t int67_release(uint16_t handle) {
  Ems* e = ems_call();
  return e ? e->release(handle) : 0x45;
}

uint8_t int67_save_page_map(uint8_t* dest) {
  Ems* e = ems_call();
  if (!e) return 0x4E;
  e->save_map(dest);
  return ems_status::kOk;
}

uint8_t int67_restore_page_map(const uint8_t* src) {
  Ems* e = ems_call();
  return e ? e->restore_map(src) : 0x4E;
}

EmsByteResult int67_page_map_size() {
  Ems* e = ems_call();
  if (!e) return {0x4E, 0};
  return {ems_status::kOk, Ems::kPageMapBytes};
}

uint8_t int67_move(const uint8_t* descriptor) {
  Ems* e = ems_call();
  return e ? e->move(descriptor) : 0x57;
}

EmsByteResult int67_mappable_array(uint8_t* dest) {
  Ems* e = ems_call();
  if (!e) return {0x58, 0};
  return {ems_status::kOk, e->mappable_array(dest)};
}

}  // namespace pc98
