// Whether a document's tracks fit one PVI bank, counted as the bank's writer will lay them
// out: voice addresses are 16-bit counts of 32-byte units, so a voice holds at most 65,535
// units and a bank 65,536. Told before anything is written, with the sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace convert {

constexpr uint32_t kPviUnitBytes = 32;
constexpr uint64_t kPviMaxVoiceUnits = 65535, kPviMaxBankUnits = 65536;

// The ADPCM bytes the writer puts down for an 8-bit track of `length` bytes: 8270-byte
// blocks resampled to 16000 Hz (8000 samples, 4000 bytes), the rest likewise, padded to a
// unit; a track that gives no byte still takes one silent unit.
uint64_t pvi_voice_bytes(uint32_t length);

// "" when the tracks fit; else the refusal for `label`, with the sizes.
std::string pvi_budget_refusal(const std::string& label, const std::vector<uint32_t>& track_lengths);

}  // namespace convert
