/*
 * Wraps the EMS driver's calls. ems_detect looks for the driver and finds the windows of physical
 * pages 0 and 1; allocation then gives the handle that mapping, walking and moving take. The three
 * move functions fill one shared descriptor and pass it to int67_move, so one move must be
 * complete before another begins. Detection and allocation report failure as kEmsFailed, while
 * release, mapping and moves report nothing to the caller.
 */
#include "dos/ems_services.hpp"

#include <cstring>

#include "machine/bytes.hpp"
#include "machine/int21.hpp"
#include "machine/int67.hpp"
#include "machine/io.hpp"

namespace {

namespace region = pc98::ems_move_region;

constexpr uint16_t kDeviceNameOffset = 0x0A;
constexpr int kMaxMappablePages = 64;

// One descriptor serves every move.
uint8_t g_descriptor[region::kSize];
// Four bytes an entry: a segment word, then the number of the physical page found there.
uint8_t g_mappable[kMaxMappablePages * 4];

// Writes the seven bytes for one side of a move: type, handle, offset, page. The linear address
// splits at 14 bits, the size of a page: 0x12345 becomes page 4, offset 0x2345.
void put_expanded(size_t type_at, uint16_t handle, uint32_t address) {
  g_descriptor[type_at] = region::kExpanded;
  pc98::put_le16(g_descriptor + type_at + 1, handle);
  pc98::put_le16(g_descriptor + type_at + 3, uint16_t(address & 0x3FFF));
  pc98::put_le16(g_descriptor + type_at + 5, uint16_t(address >> 14));
}

// Fills the same seven bytes, with handle 0 and a segment where the page number would be.
void put_conventional(size_t type_at, const uint8_t* pointer, uint16_t length) {
  // Memory outside the machine has no real-mode address: FFFF:FFFF, which the driver refuses.
  pc98::FarPtr far = pc98::far_address_of(pointer, length);
  g_descriptor[type_at] = region::kConventional;
  pc98::put_le16(g_descriptor + type_at + 1, 0);
  pc98::put_le16(g_descriptor + type_at + 3, far.offset);
  pc98::put_le16(g_descriptor + type_at + 5, far.segment);
}

}  // namespace

uint16_t ems_detect(uint8_t** page0, uint8_t** page1) {
  pc98::FarPtr vector = pc98::int21_get_vector(0x67);
  // An EMS driver's interrupt vector points into the segment of its device header, which holds the
  // device name at offset 0Ah. Without this check, the INT 67h calls below could run with no
  // driver present.
  const uint8_t* name = pc98::far_pointer(vector.segment, kDeviceNameOffset, 3);
  if (!name || std::memcmp(name, "EMM", 3) != 0) return kEmsFailed;
  pc98::EmsByteResult r = pc98::int67_mappable_array(g_mappable);
  // A failed call counts as no entries, so both windows stay null and detection fails below.
  uint16_t count = r.status == 0 ? r.value : 0;
  if (count > kMaxMappablePages) count = kMaxMappablePages;
  uint8_t* window[2] = {nullptr, nullptr};
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t segment = pc98::get_le16(g_mappable + 4 * i);
    uint16_t physical = pc98::get_le16(g_mappable + 4 * i + 2);
    // The entries are matched by physical number, not by position, so their order does not matter.
    // The caller's pointers are written only once both windows are known.
    if (physical < 2) window[physical] = pc98::far_pointer(segment, 0, kEmsPageBytes);
  }
  // A driver that gives no window for page 0 or 1 is of no use: the program would write
  // through a null pointer.
  if (!window[0] || !window[1]) return kEmsFailed;
  *page0 = window[0];
  *page1 = window[1];
  return 0;
}

uint16_t ems_free_page_count() { return pc98::int67_page_counts().free_pages; }

uint16_t ems_allocate(uint16_t pages) {
  pc98::EmsAllocation a = pc98::int67_allocate(pages);
  return a.status == 0 ? a.handle : kEmsFailed;
}

void ems_release(uint16_t handle) { pc98::int67_release(handle); }

void ems_map_page(uint16_t handle, uint16_t logical_page, uint8_t physical_page) {
  pc98::int67_map(handle, logical_page, physical_page);
}

void ems_walk_pages(uint16_t handle, uint32_t start, uint32_t end, uint8_t physical_page,
                    EmsPageVisitor visit, void* context) {
  pc98::int67_walk_pages(handle, start, end, physical_page, visit, context);
}

void ems_move(uint16_t destination_handle, uint32_t destination_address, uint16_t source_handle,
              uint32_t source_address, uint32_t length) {
  // The driver moves at most 1 MB per call. Pieces go upward, or downward when the
  // destination overlaps the source from above, so the destination gets the source intact.
  uint32_t pieces = length == 0 ? 1 : (length + kEmsMovePieceBytes - 1) / kEmsMovePieceBytes;
  // Moving 3 MB from 0 to 1 MB within one handle goes 2, 1, 0: piece 0 sent first would overwrite
  // the source of piece 1. Overlap inside a single piece is left to the driver.
  bool downward = destination_handle == source_handle && destination_address > source_address &&
                  destination_address < source_address + length;
  for (uint32_t i = 0; i < pieces; ++i) {
    uint32_t k = downward ? pieces - 1 - i : i;
    uint32_t done = k * kEmsMovePieceBytes;
    // The last piece takes the remainder: 2.5 MB goes as 1, 1 and 0.5 MB. A length of 0 still
    // makes one call, with length 0.
    uint32_t piece = length - done < kEmsMovePieceBytes ? length - done : kEmsMovePieceBytes;
    pc98::put_le32(g_descriptor + region::kLength, piece);
    put_expanded(region::kSourceType, source_handle, source_address + done);
    put_expanded(region::kDestinationType, destination_handle, destination_address + done);
    pc98::int67_move(g_descriptor);
  }
}

void ems_to_conventional(uint8_t* destination, uint16_t source_handle, uint32_t source_address,
                         uint16_t length) {
  // A 16-bit length stays below the driver's limit for one call, so no splitting is needed here.
  pc98::put_le32(g_descriptor + region::kLength, length);
  put_expanded(region::kSourceType, source_handle, source_address);
  put_conventional(region::kDestinationType, destination, length);
  pc98::int67_move(g_descriptor);
}

void conventional_to_ems(uint16_t destination_handle, uint32_t destination_address, const uint8_t* source,
                         uint16_t length) {
  pc98::put_le32(g_descriptor + region::kLength, length);
  put_conventional(region::kSourceType, source, length);
  put_expanded(region::kDestinationType, destination_handle, destination_address);
  pc98::int67_move(g_descriptor);
}
