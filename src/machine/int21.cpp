// INT 21h: each call costs its time and reaches DOS, the memory arena, the vectors or the
// console.
#include "machine/int21.hpp"

#include "machine/dos.hpp"
#include "machine/machine.hpp"

namespace pc98 {

namespace {
// The machine is fetched through service_call() before the DOS method runs, so a call that DOS
// then refuses has cost its time too.
Dos& dos_call() { return service_call().dos(); }
}  // namespace

CarryResult int21_open(const char* name, uint8_t mode) { return dos_call().open(name, mode); }
CarryResult int21_create(const char* name, uint16_t attributes) {
  return dos_call().create(name, attributes);
}
CarryResult int21_close(uint16_t handle) { return dos_call().close(handle); }
CarryResult int21_read(uint16_t handle, uint8_t* buffer, uint16_t count) {
  return dos_call().read(handle, buffer, count);
}
CarryResult int21_write(uint16_t handle, const uint8_t* buffer, uint16_t count) {
  return dos_call().write(handle, buffer, count);
}
// Takes machine() rather than service_call(), because the number of calls to charge is known only
// once the copy has reported its bytes.
CopyResult int21_copy(uint16_t destination, uint16_t source, uint32_t count, uint16_t piece_bytes) {
  Machine& m = machine();
  CopyResult r = m.dos().copy(destination, source, count, piece_bytes);
  if (r.carry) {
    // A refused copy counts as one call, whatever count was asked for.
    m.begin_call();
    return r;
  }
  // A read and a write for each piece; a last piece cut short by the count is one too.
  uint32_t piece = piece_bytes == 0 ? 1 : piece_bytes;
  // Rounds up to whole pieces: 10000 bytes in pieces of 4096 give 14095 / 4096 = 3 pieces, so 6
  // calls. With 0 bytes the division gives 0 and nothing is charged. The sum is made in 64 bits so
  // that a count near the 32-bit limit cannot wrap.
  uint64_t calls = 2 * ((uint64_t(r.bytes) + piece - 1) / piece);
  for (uint64_t i = 0; i < calls; ++i) m.begin_call();
  return r;
}
SeekResult int21_seek(uint16_t handle, uint8_t method, uint32_t offset) {
  return dos_call().seek(handle, method, offset);
}
CarryResult int21_delete(const char* name) { return dos_call().remove(name); }
CarryResult int21_rename(const char* old_name, const char* new_name) {
  return dos_call().rename(old_name, new_name);
}
CarryResult int21_change_directory(const char* path) { return dos_call().change_directory(path); }
CarryResult int21_get_current_directory(uint8_t drive_1_based, char* buffer64) {
  return dos_call().get_current_directory(drive_1_based, buffer64);
}
uint8_t int21_current_drive() { return dos_call().current_drive(); }
uint8_t int21_select_drive(uint8_t drive) { return dos_call().select_drive(drive); }
DiskFreeResult int21_disk_free(uint8_t drive_1_based) { return dos_call().disk_free(drive_1_based); }
void int21_set_dta(uint8_t* dta) { dos_call().set_dta(dta); }
uint8_t* int21_get_dta() { return dos_call().dta(); }
CarryResult int21_find_first(const char* pattern, uint16_t attributes) {
  return dos_call().find_first(pattern, attributes);
}
CarryResult int21_find_next() { return dos_call().find_next(); }

// Memory calls go to the machine's conventional memory and bypass the Dos object; `bx` is handed
// on as it came, for the arena to fill.
CarryResult int21_allocate(uint16_t paragraphs, uint16_t* bx) {
  Machine& m = service_call();
  return m.conventional().allocate(paragraphs, bx);
}
CarryResult int21_free(uint16_t segment) {
  Machine& m = service_call();
  return m.conventional().release(segment);
}
CarryResult int21_resize(uint16_t segment, uint16_t paragraphs, uint16_t* bx) {
  Machine& m = service_call();
  return m.conventional().resize(segment, paragraphs, bx);
}

void int21_set_vector(uint8_t n, FarPtr handler) {
  Machine& m = service_call();
  m.set_vector(n, handler);
}

FarPtr int21_get_vector(uint8_t n) {
  Machine& m = service_call();
  return m.vector(n);
}

void int21_output_char(uint8_t character) {
  Machine& m = service_call();
  m.console().write(character);
}

// The whole string is one service call, however long it is. Only '$' ends the loop and it is not
// written; a zero byte is output like any other, so the text must contain a '$'. The cast keeps
// bytes from 0x80 up positive where char is signed: 0x82 goes out as 130, not -126.
void int21_print_string(const char* text) {
  Machine& m = service_call();
  for (const char* p = text; *p != '$'; ++p) m.console().write(uint8_t(*p));
}

uint8_t int21_input_no_echo() { return dos_call().read_char_no_echo(); }

// Uses machine() directly: looking up a variable is no INT 21h call and is not charged as one.
const char* dos_getenv(const char* name) { return machine().dos().environment(name); }

// Declared [[noreturn]] in the header, so terminate() must not come back here; returning would be
// undefined behaviour.
void int21_exit(uint8_t status) {
  Machine& m = service_call();
  m.terminate(status);
}

}  // namespace pc98
