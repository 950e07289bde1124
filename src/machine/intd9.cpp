// INT D9h: each call costs its time and reaches the AV driver, when one is resident.
#include "machine/intd9.hpp"

#include "machine/av_driver.hpp"
#include "machine/machine.hpp"

namespace pc98 {

namespace {
AvDriver* av_call() { return service_call().av_driver(); }
}  // namespace

uint8_t intD9_probe() {
  AvDriver* d = av_call();
  return d ? d->probe() : 0x00;
}
void intD9_set_volume(uint8_t al) {
  if (AvDriver* d = av_call()) d->set_volume(al);
}
void intD9_setup(uint8_t al) {
  if (AvDriver* d = av_call()) d->setup(al);
}
void intD9_set_mute(uint8_t al) {
  if (AvDriver* d = av_call()) d->set_mute(al);
}
bool intD9_queue(uint8_t* block) {
  AvDriver* d = av_call();
  return d ? d->queue(block) : false;
}
void intD9_stop() {
  if (AvDriver* d = av_call()) d->stop();
}
AvStatus intD9_status() {
  AvDriver* d = av_call();
  if (!d) return AvStatus{0x00, 0, 0};  // unchanged registers: AL is the low byte of AX = 1200h
  return d->status();
}

}  // namespace pc98
