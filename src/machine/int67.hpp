// INT 67h: the EMS services the program calls, their status codes and results, and the
// layout of a move descriptor. The program includes this, not the EMS device (machine/ems.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc98 {

namespace ems_status {
constexpr uint8_t kOk = 0x00, kInternalError = 0x80, kInvalidHandle = 0x83, kUndefinedFunction = 0x84,
                  kNoMoreHandles = 0x85, kMoreThanTotal = 0x87, kMoreThanFree = 0x88, kZeroPages = 0x89,
                  kLogicalPageOutOfRange = 0x8A, kPhysicalPageOutOfRange = 0x8B, kOverlapMoved = 0x92,
                  kRegionTooLong = 0x93, kOffsetOutOfRange = 0x95, kRegionOver1MB = 0x96,
                  kUndefinedMemoryType = 0x98, kBeyondOneMegabyte = 0xA2;
}  // namespace ems_status

// The 18-byte region descriptor of function 57h.
namespace ems_move_region {
constexpr size_t kSize = 18;
constexpr size_t kLength = 0, kSourceType = 4, kSourceHandle = 5, kSourceOffset = 7, kSourcePage = 9,
                 kDestinationType = 11, kDestinationHandle = 12, kDestinationOffset = 14,
                 kDestinationPage = 16;
constexpr uint8_t kConventional = 0, kExpanded = 1;
}  // namespace ems_move_region

struct EmsPageCounts {
  uint8_t status = 0;
  uint16_t free_pages = 0;   // BX
  uint16_t total_pages = 0;  // DX
};
struct EmsAllocation {
  uint8_t status = 0;
  uint16_t handle = 0;  // DX
};
struct EmsByteResult {
  uint8_t status = 0;
  uint16_t value = 0;  // AL (map size) or CX (array entries)
};

// The services (AH = status). Without a driver the call meets a lone IRET: AH keeps the
// function number, which callers see as a failure.
EmsPageCounts int67_page_counts();
EmsAllocation int67_allocate(uint16_t pages);
uint8_t int67_map(uint16_t handle, uint16_t logical, uint8_t physical);
uint8_t int67_release(uint16_t handle);
uint8_t int67_save_page_map(uint8_t* dest);
uint8_t int67_restore_page_map(const uint8_t* src);
EmsByteResult int67_page_map_size();
uint8_t int67_move(const uint8_t* descriptor);
EmsByteResult int67_mappable_array(uint8_t* dest);

// No INT 67h function but the machine's own service for long passes over EMS: the same as
// mapping each page that bytes [start, end) of a handle touch into `physical` in turn (each
// page at the time and with the interrupts of one map call) and calling visit(context,
// bytes, count) on that page's part of the range, except that `bytes` is where the page is
// kept at that moment (its own memory, or the one copy the frame holds of it): nothing is
// copied for the visit. The visitor makes no machine call (no service, port or DOS call; the
// interrupts due come between pages) and looks at the frame only through `bytes`, valid
// during its call. Afterwards every physical page that shows a visited page shows what the
// visitor left, and `physical` shows the last page walked, as the maps would leave it. A
// page beyond the handle is refused as its map would be and not visited. The status of the
// first refused page, or 0.
using EmsPageVisitor = void (*)(void* context, uint8_t* bytes, uint32_t count);
uint8_t int67_walk_pages(uint16_t handle, uint32_t start, uint32_t end, uint8_t physical,
                         EmsPageVisitor visit, void* context);

}  // namespace pc98
