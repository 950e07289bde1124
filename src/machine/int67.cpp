// INT 67h: each call costs its time and reaches the EMS driver; without one, each function
// fails with its own status.
#include "machine/int67.hpp"

#include "machine/ems.hpp"
#include "machine/machine.hpp"

namespace pc98 {

namespace {
// May be null. The service call is made before the callers test for that, so a call without a
// driver is charged as well.
Ems* ems_call() { return service_call().ems(); }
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
  // The driver takes the arguments in the reverse order; handle and logical page are both 16 bits
  // wide, so the compiler would not notice them swapped.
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

// Visits the handle's bytes [start, end) page by page, one charged call each. From 16000 to 40000
// that is page 0 from 16000 to 16384, all of page 1, and page 2 from 0 to 7232.
uint8_t int67_walk_pages(uint16_t handle, uint32_t start, uint32_t end, uint8_t physical,
                         EmsPageVisitor visit, void* context) {
  // An empty range costs no call, and end - 1 below cannot wrap.
  if (start >= end) return ems_status::kOk;
  uint8_t status = ems_status::kOk;
  uint32_t first = start / Ems::kPageBytes, last = (end - 1) / Ems::kPageBytes;
  bool any = false;
  uint16_t walked = 0;
  for (uint32_t p = first; p <= last; ++p) {
    Ems* e = ems_call();  // the time and the interrupts of the page's map
    uint8_t s = 0x44;
    if (e) {
      uint32_t from = p == first ? start % Ems::kPageBytes : 0;
      // Taking the remainder of end - 1 and adding 1 gives 16384, not 0, when the range ends on a
      // page boundary.
      uint32_t to = p == last ? (end - 1) % Ems::kPageBytes + 1 : Ems::kPageBytes;
      s = e->visit_page(handle, p, physical, from, to, visit, context);
    }
    if (s == ems_status::kOk) {
      any = true;
      // The last page visited with success is the one left mapped after the loop, by a map that is
      // not charged again.
      walked = uint16_t(p);
    }
    // Keeps the first failure; the walk still goes on through the remaining pages.
    if (status == ems_status::kOk) status = s;
  }
  // The frame as mapping the pages in turn leaves it.
  if (any) machine().ems()->map(physical, uint16_t(walked), handle);
  return status;
}

EmsByteResult int67_mappable_array(uint8_t* dest) {
  Ems* e = ems_call();
  if (!e) return {0x58, 0};
  return {ems_status::kOk, e->mappable_array(dest)};
}

}  // namespace pc98
