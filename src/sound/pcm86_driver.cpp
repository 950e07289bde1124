#include "sound/pcm86_driver.hpp"

#include <cstring>

#include "core/interrupt_controllers.hpp"
#include "machine/bytes.hpp"
#include "machine/int21.hpp"
#include "machine/int67.hpp"
#include "machine/io.hpp"

namespace pcm86 {

Pcm86State pcm86_state;

namespace {

Pcm86State& driver = pcm86_state;  // the one driver, shared with its handlers

// ---- The board's registers, as this driver uses them.

// Ports.
constexpr uint16_t kIdPort = 0xA460;                     // bits 7-4: the board's identification
constexpr uint16_t kDspControl = 0xA462;                 // DSP control and status (identifications 1..3)
constexpr uint16_t kDspData = 0xA464;                    // DSP address or data byte
constexpr uint16_t kMixer = 0xA466;                      // bits 7-5 the MixerOutput, bits 3-0 its attenuation
constexpr uint16_t kFifoControl = 0xA468;                // the bits below
constexpr uint16_t kFifoMode = 0xA46A;                   // PCM mode, or the FIFO interrupt threshold
constexpr uint16_t kFifoData = 0xA46C;                   // the FIFO itself
constexpr uint16_t kHardwareMute = 0xA66E;               // kMuteOff switches the hardware mute off
constexpr uint16_t kOpnaLow = 0x188, kOpnaHigh = 0x288;  // OPNA address port (data: + 2)
constexpr uint16_t kOpnaDataOffset = 2;
using pic::kCascadeBit, pic::kMasterMask, pic::kSlaveMask;  // the interrupt controllers

// FIFO control (A468h): bits 2-0 are the rate code.
constexpr uint8_t kRun = 0x80, kRecordDirection = 0x40, kInterruptEnable = 0x20, kFlag = 0x10, kReset = 0x08;
constexpr uint8_t kKeepDirectionAndRate = 0x47;
constexpr uint8_t kRateBits = 0x07;

// PCM mode (A46Ah while the FIFO interrupt is disabled).
constexpr uint8_t kPlayMode16 = 0xB2, kPlayMode8 = 0xF2;
constexpr uint8_t kRecordModeBase = 0xB0, kMode8Bit = 0x40, kModeLeft = 0x20, kModeRight = 0x10;

// Board numbers (identification >> 4) whose OPNA is at the high address.
constexpr uint8_t kHighOpnaBoard1 = 3, kHighOpnaBoard2 = 5;
constexpr uint8_t kMuteOff = 0xFE;

// OPNA registers: 07h (its port directions in bits 7-6), 0Eh (the board's interrupt-line
// setting in bits 7-6), 27h (timer control: kTimerReset stops and clears both timers).
constexpr uint8_t kOpnaStatusBusy = 0x80;
constexpr uint8_t kOpnaIoControl = 0x07, kOpnaIoKeepBits = 0x3F, kOpnaPortBOutput = 0x80;
constexpr uint8_t kOpnaLineSetting = 0x0E, kOpnaLineShift = 6;
constexpr uint8_t kOpnaTimerControl = 0x27, kTimerReset = 0x30;
constexpr int kOpnaAddressWaits = 4, kOpnaTimerWaits = 16;

// DSP control and status (A462h): ready when (status & kDspBusyMask) == kDspReady.
constexpr uint8_t kDspBusyMask = 0x48, kDspReady = 0x08;
constexpr uint8_t kDspKeepBit = 0x20;  // kept by every select
constexpr uint8_t kDspSelectAddress = 0x03, kDspSelectData = 0x83;
constexpr uint8_t kDspStartBits = 0x23, kDspStartKeep = 0x80, kDspIdle = 0x03;
// DSP addresses and what open writes to them.
constexpr uint8_t kDspAddressControl = 4, kDspAddressTable = 1;
constexpr uint8_t kDspControlOn = 0x6F, kDspControlStart = 0x3C, kDspControlRun = 0x30;

// Transfers.
constexpr size_t kFifoBytes = 32768;
constexpr uint32_t kPlayChunkBytes = 16384;
constexpr uint32_t kDrainBytes = 128;  // the playback threshold (the lowest)

// The board's interrupt line, by bits 7-6 of OPNA register 0Eh.
struct IrqLine {
  uint16_t vector;
  uint16_t mask_port;
  uint8_t mask_bit;
};
constexpr IrqLine kIrqLineTable[4] = {
    {0x0B, kMasterMask, 0x08},  // master controller, input 3
    {0x15, kSlaveMask, 0x20},   // slave controller, input 5
    {0x12, kSlaveMask, 0x04},   // slave controller, input 2
    {0x14, kSlaveMask, 0x10},   // slave controller, input 4
};

// The data bytes written to DSP address 1 at open.
constexpr uint8_t kDspInitTable[16] = {0x00, 0x00, 0x00, 0x27, 0x3F, 0xE0, 0x01, 0x00,
                                       0x00, 0x27, 0x36, 0x5A, 0x0D, 0x3E, 0x60, 0x04};
constexpr uint8_t kRecordSelectTable[4] = {0x02, 0x00, 0x04, 0x0C};

// Device waits give up after a second: a board that never answers must not hang the program.
constexpr uint64_t kWaitLimitNs = 1'000'000'000;

using pic::io_wait;

template <class Ready>
void wait_until(Ready ready) {
  uint64_t start = pc98::machine_time_ns();
  while (!ready()) {
    io_wait();
    if (pc98::machine_time_ns() - start > kWaitLimitNs) return;
  }
}

void dsp_wait_ready() {
  wait_until([] { return (pc98::in8(kDspControl) & kDspBusyMask) == kDspReady; });
}

void dsp_write(uint8_t select, uint8_t value) {
  dsp_wait_ready();
  pc98::out8(kDspControl, uint8_t((pc98::in8(kDspControl) & kDspKeepBit) | select));
  dsp_wait_ready();
  pc98::out8(kDspData, value);
}
void dsp_address(uint8_t a) { dsp_write(kDspSelectAddress, a); }
void dsp_data(uint8_t d) { dsp_write(kDspSelectData, d); }

void dsp_initialise() {
  pc98::out8(kDspControl, uint8_t((pc98::in8(kDspControl) & kDspStartKeep) | kDspStartBits));
  dsp_address(kDspAddressControl);
  dsp_data(kDspControlOn);
  dsp_data(kDspControlStart);
  dsp_address(kDspAddressTable);
  for (uint8_t d : kDspInitTable) dsp_data(d);
  dsp_address(kDspAddressControl);
  dsp_data(kDspControlOn);
  dsp_data(kDspControlRun);
  dsp_wait_ready();
  pc98::out8(kDspControl, kDspIdle);
}

void opna_wait_not_busy() {
  wait_until([] { return (pc98::in8(driver.opna_port) & kOpnaStatusBusy) == 0; });
}

uint8_t opna_read(uint8_t reg) {
  opna_wait_not_busy();
  pc98::out8(driver.opna_port, reg);
  for (int i = 0; i < kOpnaAddressWaits; ++i) io_wait();
  return pc98::in8(uint16_t(driver.opna_port + kOpnaDataOffset));
}

void fifo_stop() {
  pc98::out8(kFifoControl, kReset);
  pc98::out8(kFifoControl, 0x00);
  for (size_t i = 0; i < kFifoBytes; ++i) pc98::out8(kFifoData, 0);
  pc98::out8(kFifoControl, kReset);
  pc98::out8(kFifoControl, 0x00);
}

void fifo_start(uint8_t threshold) {
  uint8_t v = pc98::in8(kFifoControl) & kKeepDirectionAndRate;
  pc98::out8(kFifoControl, v);
  pc98::out8(kFifoControl, uint8_t(v | kFlag));
  pc98::out8(kFifoControl, uint8_t(v | kFlag | kInterruptEnable));
  pc98::out8(kFifoMode, threshold);
  pc98::out8(kFifoControl, uint8_t(pc98::in8(kFifoControl) | kRun));
}

void fifo_acknowledge() {
  pc98::out8(kFifoControl, uint8_t(pc98::in8(kFifoControl) & ~kFlag));
  pc98::out8(kFifoControl, uint8_t(pc98::in8(kFifoControl) | kFlag));
}

// The segment of physical page 0 (0: the driver gives none).
uint16_t physical_page0_segment() {
  uint8_t array[64 * 4];
  pc98::EmsByteResult r = pc98::int67_mappable_array(array);
  uint16_t segment = 0;
  for (uint16_t i = 0; r.status == 0 && i < r.value && i < 64 && segment == 0; ++i) {
    if (pc98::get_le16(array + 4 * i + 2) == 0) segment = pc98::get_le16(array + 4 * i);
  }
  return segment;
}

// The next chunk of at most `limit` bytes, mapped into the 32 KB window of physical pages
// 0 and 1 (the page map saved first). Returns the window address and the even byte count.
uint8_t* map_chunk(uint32_t limit, uint32_t* count) {
  uint32_t n;
  if (driver.remaining <= limit) {
    n = driver.remaining;
    driver.end_of_segment = 1;
  } else {
    n = limit;
  }
  driver.remaining -= n;
  n &= ~1u;  // an odd last byte of a segment is never transferred
  if (!driver.page_map_save.empty()) pc98::int67_save_page_map(driver.page_map_save.data());
  uint16_t page = uint16_t(driver.position / 16384);
  uint16_t offset = uint16_t(driver.position % 16384);
  driver.position += n;
  pc98::int67_map(driver.ems_handle, page, 0);
  pc98::int67_map(driver.ems_handle, uint16_t(page + 1), 1);
  *count = n;
  return pc98::far_pointer(driver.frame_segment, offset, n ? n : 1);
}

void restore_page_map() {
  if (!driver.page_map_save.empty()) pc98::int67_restore_page_map(driver.page_map_save.data());
}

void send_play_chunk() {
  uint32_t n = 0;
  uint8_t* p = map_chunk(kPlayChunkBytes, &n);
  if (p && n) {
    if (driver.channel_setting == 2) {
      for (uint32_t i = 0; i < n; ++i) pc98::out8(kFifoData, p[i]);
    } else if (driver.sample_bits == 16) {
      // Mono: each sample goes to both channels.
      for (uint32_t i = 0; i + 1 < n; i += 2) {
        pc98::out8(kFifoData, p[i]);
        pc98::out8(kFifoData, p[i + 1]);
        pc98::out8(kFifoData, p[i]);
        pc98::out8(kFifoData, p[i + 1]);
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        pc98::out8(kFifoData, p[i]);
        pc98::out8(kFifoData, p[i]);
      }
    }
  }
  restore_page_map();
}

void read_record_chunk() {
  uint32_t n = 0;
  if (driver.channel_setting == uint8_t(RecordChannelMode::mono_mixed)) {
    uint32_t half = driver.record_fifo_bytes / 2u;
    uint8_t* p = map_chunk(half, &n);
    if (driver.sample_bits == 16) {
      for (uint32_t i = 0; i + 1 < n; i += 2) {
        int16_t l = int16_t((pc98::in8(kFifoData) << 8) | pc98::in8(kFifoData));
        int16_t r = int16_t((pc98::in8(kFifoData) << 8) | pc98::in8(kFifoData));
        int16_t v = int16_t((l >> 1) + (r >> 1));
        if (p) {
          p[i] = uint8_t(uint16_t(v) >> 8);
          p[i + 1] = uint8_t(v);
        }
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        int l = int8_t(pc98::in8(kFifoData));  // NOLINT(bugprone-signed-char-misuse): the samples are signed
        int r = int8_t(pc98::in8(kFifoData));  // NOLINT(bugprone-signed-char-misuse)
        if (p) p[i] = uint8_t((l + r) >> 1);
      }
    }
    restore_page_map();
    if (driver.remaining < half) pc98::out8(kFifoMode, uint8_t(driver.remaining / 64 - 1));
  } else {
    uint8_t* p = map_chunk(driver.record_fifo_bytes, &n);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t b = pc98::in8(kFifoData);
      if (p) p[i] = b;
    }
    restore_page_map();
    if (driver.remaining < driver.record_fifo_bytes)
      pc98::out8(kFifoMode, uint8_t(driver.remaining / 128 - 1));
  }
}

void end_of_interrupt() {
  bool was = pc98::interrupts_enabled();
  pc98::cli();
  if (driver.pic_mask_port != kSlaveMask) {
    pic::end_master_interrupt(pic::kEoi);
  } else {
    pic::end_slave_interrupt(pic::kEoi, true);
  }
  if (was) pc98::sti();
}

void hardware_setup() {
  uint8_t number = pc98::in8(kIdPort) >> 4;
  driver.opna_port = (number == kHighOpnaBoard1 || number == kHighOpnaBoard2) ? kOpnaHigh : kOpnaLow;
  pc98::cli();
  uint8_t r7 = opna_read(kOpnaIoControl);
  pc98::out8(uint16_t(driver.opna_port + kOpnaDataOffset),
             uint8_t((r7 & kOpnaIoKeepBits) | kOpnaPortBOutput));
  uint8_t line = opna_read(kOpnaLineSetting) >> kOpnaLineShift;
  pc98::sti();
  const IrqLine& row = kIrqLineTable[line];
  driver.irq_vector = row.vector;
  driver.pic_mask_port = row.mask_port;
  driver.irq_mask_bit = row.mask_bit;
  if (!driver.vector_saved) {
    driver.previous_handler = pc98::int21_get_vector(uint8_t(driver.irq_vector));
    driver.vector_saved = 1;
  }
  uint8_t mask = pc98::in8(driver.pic_mask_port);
  driver.irq_was_masked = mask & driver.irq_mask_bit;
  pc98::out8(driver.pic_mask_port, uint8_t(mask & ~driver.irq_mask_bit));
  if (driver.pic_mask_port == kSlaveMask)
    pc98::out8(kMasterMask, uint8_t(pc98::in8(kMasterMask) & ~kCascadeBit));
  if (driver.irq_was_masked != 0) {
    opna_wait_not_busy();
    pc98::out8(driver.opna_port, kOpnaTimerControl);
    for (int i = 0; i < kOpnaTimerWaits; ++i) io_wait();
    pc98::out8(uint16_t(driver.opna_port + kOpnaDataOffset), kTimerReset);
  }
  fifo_stop();
  if (!(driver.option_bits & kPcmOptionNoDspInit)) pc98::out8(kHardwareMute, kMuteOff);
  driver.setup_done = 1;
  pc98::sti();
}

}  // namespace

void reset_state() { pcm86_state = Pcm86State{}; }

namespace {

uint16_t pcm_open(uint16_t option_bits, uint16_t record_fifo_bytes) {
  driver.option_bits = option_bits;
  driver.record_fifo_bytes = record_fifo_bytes;
  uint8_t id = pc98::in8(kIdPort) & 0xF0;
  if (id == 0x00 || id >= 0x60) return kPcmNoBoard;
  if ((id == 0x10 || id == 0x20 || id == 0x30) && !(option_bits & kPcmOptionNoDspInit)) dsp_initialise();
  // The handlers save the whole page map, whose size only the EMS driver knows.
  pc98::EmsByteResult map_size = pc98::int67_page_map_size();
  driver.page_map_save.assign(map_size.status == 0 ? map_size.value : 0, 0);
  hardware_setup();
  return kPcmReady;
}

void pcm_close() {
  fifo_stop();
  if (driver.setup_done) {
    uint8_t mask = pc98::in8(driver.pic_mask_port);
    pc98::out8(driver.pic_mask_port, uint8_t((mask & ~driver.irq_mask_bit) | driver.irq_was_masked));
    if (driver.vector_saved) pc98::int21_set_vector(uint8_t(driver.irq_vector), driver.previous_handler);
  }
}

void pcm_set_volume(MixerOutput output, uint8_t attenuation) {
  uint8_t o = uint8_t(output);
  uint8_t v = uint8_t((o << 5) | (attenuation & 0x0F));
  if (o == 1 || o == 3 || driver.muted == 0) pc98::out8(kMixer, v);
  driver.mixer_image[o] = v;
}

void pcm_set_mute(uint8_t on) {
  driver.muted = on;
  const uint8_t silent[4] = {0x0F, 0x4F, 0x8F, 0xAF};  // outputs 0, 2, 4 and 5 at 15
  const uint8_t direct[4] = {0, 2, 4, 5};
  for (int i = 0; i < 4; ++i) {
    if (i) io_wait();
    pc98::out8(kMixer, on ? silent[i] : driver.mixer_image[direct[i]]);
  }
}

void pcm_set_record_select(uint8_t index) { driver.record_select_code = kRecordSelectTable[index & 3]; }

PcmState pcm_status(uint32_t* position, uint32_t* remaining) {
  *position = driver.position;
  *remaining = driver.remaining;
  return driver.state;
}

void pcm_stop() {
  if (driver.state != PcmState::recording) {
    fifo_stop();
    driver.state = PcmState::idle;
    return;
  }
  // A recording ends at the board's next interrupt, which stores the last chunk first.
  driver.end_of_segment = 1;
  uint64_t start = pc98::machine_time_ns();
  while (driver.state != PcmState::idle && pc98::machine_time_ns() - start <= kWaitLimitNs)
    pc98::idle_for_device();
  if (driver.state != PcmState::idle) fifo_stop();  // the board never answered
  driver.state = PcmState::idle;
}

void pcm_set_loop(uint16_t count, uint32_t loop_start, uint32_t loop_length, uint32_t final_length) {
  bool was = pc98::interrupts_enabled();
  pc98::cli();
  driver.repeat_count = count;
  driver.loop_start = loop_start;
  driver.loop_length = loop_length;
  driver.final_length = final_length;
  if (was) pc98::sti();
}

void pcm_play(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
              uint8_t channels, uint8_t loop_pending) {
  driver.ems_handle = handle;
  driver.repeat_count = loop_pending;
  pc98::cli();
  fifo_stop();
  driver.end_of_segment = 0;
  driver.draining = 0;
  driver.state = PcmState::playing;
  pc98::int21_set_vector(uint8_t(driver.irq_vector), pc98::code_address(&play_interrupt));
  driver.frame_segment = physical_page0_segment();
  pc98::out8(kFifoControl, uint8_t(rate & kRateBits));
  driver.channel_setting = channels;
  driver.sample_bits = bits;
  pc98::out8(kFifoMode, bits == 16 ? kPlayMode16 : kPlayMode8);
  driver.position = driver.loop_start = start;
  driver.remaining = driver.loop_length = driver.final_length = length;
  send_play_chunk();
  fifo_start(0);
  pc98::sti();
}

void pcm_record(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
                RecordChannelMode mode) {
  pc98::cli();
  driver.ems_handle = handle;
  fifo_stop();
  driver.end_of_segment = 0;
  driver.state = PcmState::recording;
  pc98::int21_set_vector(uint8_t(driver.irq_vector), pc98::code_address(&record_interrupt));
  driver.frame_segment = physical_page0_segment();
  pc98::out8(kFifoControl, uint8_t((rate & kRateBits) | kRecordDirection));
  uint8_t m = uint8_t(kRecordModeBase | driver.record_select_code);
  if (bits != 16) m |= kMode8Bit;
  if (mode == RecordChannelMode::left_only) m &= uint8_t(~kModeRight);
  if (mode == RecordChannelMode::right_only) m &= uint8_t(~kModeLeft);
  pc98::out8(kFifoMode, m);
  driver.sample_bits = bits;
  driver.channel_setting = uint8_t(mode);
  driver.position = start;
  driver.remaining = (length + 127) & ~127u;
  uint32_t t;
  if (mode == RecordChannelMode::mono_mixed)
    t = driver.remaining < driver.record_fifo_bytes / 2u ? 2 * driver.remaining : driver.record_fifo_bytes;
  else
    t = driver.remaining < driver.record_fifo_bytes ? driver.remaining : driver.record_fifo_bytes;
  fifo_start(uint8_t(t / 128 - 1));
  pc98::sti();
}

// A segment has been sent: the loop starts again, or the playback drains and stops (true:
// no refill).
bool end_play_segment() {
  // An endless loop shorter than two bytes sends nothing, ever: the FIFO would call
  // for a refill at once, and this handler would never return.
  bool nothing_more = driver.repeat_count == kLoopEndless && driver.loop_length < 2;
  if (driver.repeat_count == 0 || nothing_more) {
    if (!driver.draining) {
      // The FIFO still holds up to a threshold's worth of the last segment: silence
      // queued behind it brings one more interrupt, once those samples have played.
      driver.draining = 1;
      for (uint32_t i = 0; i < kDrainBytes; ++i) pc98::out8(kFifoData, 0);
      fifo_acknowledge();
    } else {
      fifo_stop();
      driver.state = PcmState::idle;
    }
    return true;  // no refill
  } else {
    driver.end_of_segment = 0;
    driver.draining = 0;
    driver.position = driver.loop_start;
    if (driver.repeat_count == kLoopEndless) {
      driver.remaining = driver.loop_length;
    } else {
      --driver.repeat_count;
      driver.remaining = driver.repeat_count == 0 ? driver.final_length : driver.loop_length;
    }
  }
  return false;
}

}  // namespace

// In PcmBackend's order.
const PcmBackend kBackend = {pcm_open,   pcm_close, pcm_set_volume, pcm_set_mute, pcm_set_record_select,
                             pcm_status, pcm_stop,  pcm_set_loop,   pcm_play,     pcm_record};

// Both handlers: service while this board's flag is set, passing every interrupt of a
// shared line on to the line's previous user, then the end of interrupt.
void play_interrupt() {
  bool service = pc98::in8(kFifoControl) & kFlag;
  for (;;) {
    if (service) {
      bool stopped = driver.end_of_segment && end_play_segment();
      if (!stopped) {
        send_play_chunk();
        fifo_acknowledge();
      }
    }
    if (driver.irq_was_masked == 0) pc98::call_interrupt_handler(driver.previous_handler);
    service = pc98::in8(kFifoControl) & kFlag;
    if (!service) break;
  }
  end_of_interrupt();
}

void record_interrupt() {
  bool service = pc98::in8(kFifoControl) & kFlag;
  for (;;) {
    if (service) {
      read_record_chunk();
      fifo_acknowledge();
      if (driver.end_of_segment) {
        fifo_stop();
        driver.state = PcmState::idle;
      }
    }
    if (driver.irq_was_masked == 0) pc98::call_interrupt_handler(driver.previous_handler);
    service = pc98::in8(kFifoControl) & kFlag;
    if (!service) break;
  }
  end_of_interrupt();
}

}  // namespace pcm86
