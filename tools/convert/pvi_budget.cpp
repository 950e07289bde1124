/*
 * Predicts each track's ADPCM size in integer arithmetic and turns the first voice that is too
 * long, or else too large a sum, into a refusal text.
 */
#include "convert/pvi_budget.hpp"

#include "convert/text.hpp"

namespace convert {

namespace {
constexpr uint64_t kBlockBytes = 8270, kBlockAdpcmBytes = 4000;
constexpr uint64_t kTrackRate = 16540, kBankRate = 16000;
}  // namespace

uint64_t pvi_voice_bytes(uint32_t length) {
  if (length == 0) return kPviUnitBytes;
  // Taking 1 off before dividing keeps an exact multiple as a full last block: 8270 gives 0 blocks
  // and rest 8270, then 8270 - 270 = 8000 samples and 4000 bytes.
  uint64_t blocks = (length - 1) / kBlockBytes, rest = (length - 1) % kBlockBytes + 1;
  // resample_copy drops one byte each time its counter passes the track rate.
  uint64_t samples = rest - rest * (kTrackRate - kBankRate) / kTrackRate;
  // Two samples make a byte, and the sum is rounded up to a whole unit.
  uint64_t bytes =
      (blocks * kBlockAdpcmBytes + samples / 2 + kPviUnitBytes - 1) & ~uint64_t(kPviUnitBytes - 1);
  // A length of 1 gives one sample, which halves to 0 bytes.
  return bytes == 0 ? kPviUnitBytes : bytes;
}

std::string pvi_budget_refusal(const std::string& label, const std::vector<uint32_t>& track_lengths) {
  uint64_t total = 0;
  std::string name = escape_controls(label);
  for (size_t i = 0; i < track_lengths.size(); ++i) {
    uint64_t bytes = pvi_voice_bytes(track_lengths[i]);
    if (bytes / kPviUnitBytes > kPviMaxVoiceUnits) {
      std::string which = track_lengths.size() == 1 ? "" : "track " + std::to_string(i + 1) + " gives ";
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): the refusal, made once as the loop ends
      return name + ": " + which + thousands(bytes) + " ADPCM bytes do not fit one " +
             (track_lengths.size() == 1 ? "bank" : "voice") + " (at most " + thousands(kPviMaxVoiceUnits) +
             " units of 32 bytes)";
    }
    total += bytes;
  }
  if (total / kPviUnitBytes > kPviMaxBankUnits)
    return name + ": " + thousands(total) + " ADPCM bytes do not fit one bank (at most " +
           thousands(kPviMaxBankUnits) + " units of 32 bytes)";
  return "";
}

}  // namespace convert
