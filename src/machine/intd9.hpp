// INT D9h: the AV sound driver calls the program makes, their results and the layout of
// a request block. The program includes this, not the driver device (machine/av_driver.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc98 {

namespace av_block {
constexpr size_t kSize = 22;
constexpr size_t kMode = 0, kRate = 1, kOne = 2, kStatus = 3, kHandle = 4, kStart = 6, kLength = 10,
                 kPosition = 14, kReserved = 18;
constexpr uint8_t kInProgress = 0xFF, kDone = 0x00;
constexpr uint8_t kMode16Bit = 0x80, kLayoutMask = 0x30, kLayoutStereo = 0x20, kLayoutOne = 0x10,
                  kPlay = 0x01;
}  // namespace av_block

struct AvStatus {
  uint8_t al = 0;
  uint16_t cx = 0, dx = 0;
};

// The services. Without a driver the INT meets a lone IRET: registers come back unchanged.
uint8_t intD9_probe();  // returns AH
void intD9_set_volume(uint8_t al);
void intD9_setup(uint8_t al);
void intD9_set_mute(uint8_t al);
bool intD9_queue(uint8_t* block);  // returns the carry flag
void intD9_stop();
AvStatus intD9_status();

}  // namespace pc98
