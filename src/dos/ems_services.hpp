// The program's EMS layer (INT 67h): detection with the page-frame pointers, page count,
// allocation, release, mapping one page, moves between EMS addresses or between EMS and
// conventional memory, and walks over EMS pages in place.
#pragma once

#include <cstdint>

constexpr uint16_t kEmsFailed = 0xFFFF;
constexpr uint32_t kEmsPageBytes = 16384;
constexpr uint32_t kEmsMovePieceBytes = 1048576;

// 0 and the pointers to physical pages 0 and 1, or kEmsFailed (pointers untouched).
[[nodiscard]] uint16_t ems_detect(uint8_t** page0, uint8_t** page1);
[[nodiscard]] uint16_t ems_free_page_count();
[[nodiscard]] uint16_t ems_allocate(uint16_t pages);
void ems_release(uint16_t handle);
void ems_map_page(uint16_t handle, uint16_t logical_page, uint8_t physical_page);
// What mapping each page that bytes [start, end) of the handle touch into `physical_page` in
// turn and working on its part there does, at memory speed: visit(context, bytes, count)
// gets each page's part where the page itself is kept, and the frame shows the results
// afterwards (`physical_page` the last page). The visitor calls no DOS, EMS or port service
// and touches the frame only through `bytes`.
using EmsPageVisitor = void (*)(void* context, uint8_t* bytes, uint32_t count);
void ems_walk_pages(uint16_t handle, uint32_t start, uint32_t end, uint8_t physical_page,
                    EmsPageVisitor visit, void* context);
void ems_move(uint16_t destination_handle, uint32_t destination_address, uint16_t source_handle,
              uint32_t source_address, uint32_t length);
// `destination` / `source` must be conventional memory of the machine (dos_allocate).
void ems_to_conventional(uint8_t* destination, uint16_t source_handle, uint32_t source_address,
                         uint16_t length);
void conventional_to_ems(uint16_t destination_handle, uint32_t destination_address, const uint8_t* source,
                         uint16_t length);
