// The readers under fuzzing: each input becomes a host file on a drive of a machine made once
// per process, is loaded through DOS by one reader, and the invariants are checked after it.
//
// Input: one control byte, then the file's bytes.
//   bits 0-1  which of four host files in one folder the input is, the other three holding
//             markers: TRY.DAT, try.dat (DOS name TRY~1.DAT), IMPORT~1.DAT, Important Take.dat
//             (IMPORT~2.DAT); it is read and written through its own DOS name
//   bit 2     the file is stretched (sparse) past 4 GiB: the reader must refuse it
//   bit 3     raw target: 16-bit (PHL) instead of 8-bit (PC8)
//
// Invariants: a documented code; 1..990 tracks and a current one among them; no handle left
// open; the other files untouched and no file added or lost; and after a load, a write and a
// read back give the same entries and bytes (a second write gives the file of the first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace quivar_fuzz {

enum class Reader : uint8_t { vx, pvi, raw, wav };

// Checks one input; a broken invariant goes to the failure handler. The reader's code.
uint16_t run_input(Reader reader, const uint8_t* data, size_t size);

// By default a broken invariant is printed and the process aborts (a finding for the fuzzer).
void set_failure_handler(std::function<void(const std::string&)> handler);

}  // namespace quivar_fuzz
