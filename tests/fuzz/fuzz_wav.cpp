// Fuzz target: the WAV reader (see fuzz_harness.hpp for the input's layout).
#include "fuzz/fuzz_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quivar_fuzz::run_input(quivar_fuzz::Reader::wav, data, size);
  return 0;
}
