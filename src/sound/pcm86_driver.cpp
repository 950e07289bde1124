#include "sound/pcm86_driver.hpp"

#include <cstring>

#include "machine/bytes.hpp"
#include "machine/int21.hpp"
#include "machine/int67.hpp"
#include "machine/io.hpp"

namespace pcm86 {

Pcm86State pcm86_state;

namespace {

Pcm86State& s = pcm86_state;

// Board ports.
constexpr uint16_t kIdPort = 0xA460, kDspControl = 0xA462, kDspData = 0xA464, kMixer = 0xA466,
                   kFifoControl = 0xA468, kFifoMode = 0xA46A, kFifoData = 0xA46C, kHardwareMute = 0xA66E;
constexpr uint16_t kIoWait = 0x5F;
constexpr uint16_t kMasterCommand = 0x00, kMasterMask = 0x02, kSlaveCommand = 0x08, kSlaveMask = 0x0A;
constexpr uint8_t kEoi = 0x20, kReadIsr = 0x0B, kCascadeBit = 0x80;

// FIFO control bits (A468h).
constexpr uint8_t kRun = 0x80, kFlag = 0x10, kInterruptEnable = 0x20, kReset = 0x08, kRecordDirection = 0x40;
constexpr uint8_t kKeepDirectionAndRate = 0x47;
constexpr size_t kFifoBytes = 32768;
constexpr uint32_t kPlayChunkBytes = 16384;
constexpr uint32_t kDrainBytes = 128;  // the playback threshold (the lowest)
constexpr uint8_t kPlayMode16 = 0xB2, kPlayMode8 = 0xF2;
constexpr uint8_t kRecordModeBase = 0xB0, kMode8Bit = 0x40, kModeLeft = 0x20, kModeRight = 0x10;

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

void io_wait() { pc98::out8(kIoWait, 0); }

template <class Ready>
void wait_until(Ready ready) {
  uint64_t start = pc98::machine_time_ns();
  while (!ready()) {
    io_wait();
    if (pc98::machine_time_ns() - start > kWaitLimitNs) return;
  }
}

void dsp_wait_ready() {
  wait_until([] { return (pc98::in8(kDspControl) & 0x48) == 0x08; });
}

void dsp_write(uint8_t select, uint8_t value) {
  dsp_wait_ready();
  pc98::out8(kDspControl, uint8_t((pc98::in8(kDspControl) & 0x20) | select));
  dsp_wait_ready();
  pc98::out8(kDspData, value);
}
void dsp_address(uint8_t a) { dsp_write(0x03, a); }
void dsp_data(uint8_t d) { dsp_write(0x83, d); }

void dsp_initialise() {
  pc98::out8(kDspControl, uint8_t((pc98::in8(kDspControl) & 0x80) | 0x23));
  dsp_address(4);
  dsp_data(0x6F);
  dsp_data(0x3C);
  dsp_address(1);
  for (uint8_t d : kDspInitTable) dsp_data(d);
  dsp_address(4);
  dsp_data(0x6F);
  dsp_data(0x30);
  dsp_wait_ready();
  pc98::out8(kDspControl, 0x03);
}

void opna_wait_not_busy() {
  wait_until([] { return (pc98::in8(s.opna_port) & 0x80) == 0; });
}

uint8_t opna_read(uint8_t reg) {
  opna_wait_not_busy();
  pc98::out8(s.opna_port, reg);
  for (int i = 0; i < 4; ++i) io_wait();
  return pc98::in8(uint16_t(s.opna_port + 2));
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
  if (s.remaining <= limit) {
    n = s.remaining;
    s.end_of_segment = 1;
  } else {
    n = limit;
  }
  s.remaining -= n;
  n &= ~1u;  // an odd last byte of a segment is never transferred
  if (!s.page_map_save.empty()) pc98::int67_save_page_map(s.page_map_save.data());
  uint16_t page = uint16_t(s.position / 16384);
  uint16_t offset = uint16_t(s.position % 16384);
  s.position += n;
  pc98::int67_map(s.ems_handle, page, 0);
  pc98::int67_map(s.ems_handle, uint16_t(page + 1), 1);
  *count = n;
  return pc98::far_pointer(s.frame_segment, offset, n ? n : 1);
}

void restore_page_map() {
  if (!s.page_map_save.empty()) pc98::int67_restore_page_map(s.page_map_save.data());
}

void send_play_chunk() {
  uint32_t n = 0;
  uint8_t* p = map_chunk(kPlayChunkBytes, &n);
  if (p && n) {
    if (s.channel_setting == 2) {
      for (uint32_t i = 0; i < n; ++i) pc98::out8(kFifoData, p[i]);
    } else if (s.sample_bits == 16) {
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
  if (s.channel_setting == uint8_t(RecordChannelMode::mono_mixed)) {
    uint32_t half = s.record_fifo_bytes / 2u;
    uint8_t* p = map_chunk(half, &n);
    if (s.sample_bits == 16) {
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
        int l = int8_t(pc98::in8(kFifoData));
        int r = int8_t(pc98::in8(kFifoData));
        if (p) p[i] = uint8_t((l + r) >> 1);
      }
    }
    restore_page_map();
    if (s.remaining < half) pc98::out8(kFifoMode, uint8_t(s.remaining / 64 - 1));
  } else {
    uint8_t* p = map_chunk(s.record_fifo_bytes, &n);
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t b = pc98::in8(kFifoData);
      if (p) p[i] = b;
    }
    restore_page_map();
    if (s.remaining < s.record_fifo_bytes) pc98::out8(kFifoMode, uint8_t(s.remaining / 128 - 1));
  }
}

void end_of_interrupt() {
  bool was = pc98::interrupts_enabled();
  pc98::cli();
  if (s.pic_mask_port != kSlaveMask) {
    pc98::out8(kMasterCommand, kEoi);
  } else {
    pc98::out8(kSlaveCommand, kEoi);
    io_wait();
    pc98::out8(kSlaveCommand, kReadIsr);
    io_wait();
    io_wait();
    if (pc98::in8(kSlaveCommand) == 0) pc98::out8(kMasterCommand, kEoi);
  }
  if (was) pc98::sti();
}

void hardware_setup() {
  uint8_t number = pc98::in8(kIdPort) >> 4;
  s.opna_port = (number == 3 || number == 5) ? 0x288 : 0x188;
  pc98::cli();
  uint8_t r7 = opna_read(0x07);
  pc98::out8(uint16_t(s.opna_port + 2), uint8_t((r7 & 0x3F) | 0x80));
  uint8_t line = opna_read(0x0E) >> 6;
  pc98::sti();
  const IrqLine& row = kIrqLineTable[line];
  s.irq_vector = row.vector;
  s.pic_mask_port = row.mask_port;
  s.irq_mask_bit = row.mask_bit;
  if (!s.vector_saved) {
    s.previous_handler = pc98::int21_get_vector(uint8_t(s.irq_vector));
    s.vector_saved = 1;
  }
  uint8_t mask = pc98::in8(s.pic_mask_port);
  s.irq_was_masked = mask & s.irq_mask_bit;
  pc98::out8(s.pic_mask_port, uint8_t(mask & ~s.irq_mask_bit));
  if (s.pic_mask_port == kSlaveMask) pc98::out8(kMasterMask, uint8_t(pc98::in8(kMasterMask) & ~kCascadeBit));
  if (s.irq_was_masked != 0) {
    opna_wait_not_busy();
    pc98::out8(s.opna_port, 0x27);
    for (int i = 0; i < 16; ++i) io_wait();
    pc98::out8(uint16_t(s.opna_port + 2), 0x30);
  }
  fifo_stop();
  if (!(s.option_bits & kPcmOptionNoDspInit)) pc98::out8(kHardwareMute, 0xFE);
  s.setup_done = 1;
  pc98::sti();
}

}  // namespace

void reset_state() { pcm86_state = Pcm86State{}; }

uint16_t pcm_open(uint16_t option_bits, uint16_t record_fifo_bytes) {
  s.option_bits = option_bits;
  s.record_fifo_bytes = record_fifo_bytes;
  uint8_t id = pc98::in8(kIdPort) & 0xF0;
  if (id == 0x00 || id >= 0x60) return kPcmNoBoard;
  if ((id == 0x10 || id == 0x20 || id == 0x30) && !(option_bits & kPcmOptionNoDspInit)) dsp_initialise();
  // The handlers save the whole page map, whose size only the EMS driver knows.
  pc98::EmsByteResult map_size = pc98::int67_page_map_size();
  s.page_map_save.assign(map_size.status == 0 ? map_size.value : 0, 0);
  hardware_setup();
  return kPcmReady;
}

void pcm_close() {
  fifo_stop();
  if (s.setup_done) {
    uint8_t mask = pc98::in8(s.pic_mask_port);
    pc98::out8(s.pic_mask_port, uint8_t((mask & ~s.irq_mask_bit) | s.irq_was_masked));
    if (s.vector_saved) pc98::int21_set_vector(uint8_t(s.irq_vector), s.previous_handler);
  }
}

void pcm_set_volume(MixerOutput output, uint8_t attenuation) {
  uint8_t o = uint8_t(output);
  uint8_t v = uint8_t((o << 5) | (attenuation & 0x0F));
  if (o == 1 || o == 3 || s.muted == 0) pc98::out8(kMixer, v);
  s.mixer_image[o] = v;
}

void pcm_set_mute(uint8_t on) {
  s.muted = on;
  const uint8_t silent[4] = {0x0F, 0x4F, 0x8F, 0xAF};  // outputs 0, 2, 4 and 5 at 15
  const uint8_t direct[4] = {0, 2, 4, 5};
  for (int i = 0; i < 4; ++i) {
    if (i) io_wait();
    pc98::out8(kMixer, on ? silent[i] : s.mixer_image[direct[i]]);
  }
}

void pcm_set_record_select(uint8_t index) { s.record_select_code = kRecordSelectTable[index & 3]; }

PcmState pcm_status(uint32_t* position, uint32_t* remaining) {
  *position = s.position;
  *remaining = s.remaining;
  return PcmState(s.state);
}

void pcm_stop() {
  if (s.state != uint8_t(PcmState::recording)) {
    fifo_stop();
    s.state = 0;
    return;
  }
  // A recording ends at the board's next interrupt, which stores the last chunk first.
  s.end_of_segment = 1;
  uint64_t start = pc98::machine_time_ns();
  while (s.state != 0 && pc98::machine_time_ns() - start <= kWaitLimitNs) pc98::idle_for_device();
  if (s.state != 0) fifo_stop();  // the board never answered
  s.state = 0;
}

void pcm_set_loop(uint16_t count, uint32_t loop_start, uint32_t loop_length, uint32_t final_length) {
  bool was = pc98::interrupts_enabled();
  pc98::cli();
  s.repeat_count = count;
  s.loop_start = loop_start;
  s.loop_length = loop_length;
  s.final_length = final_length;
  if (was) pc98::sti();
}

void pcm_play(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
              uint8_t channels, uint8_t loop_pending) {
  s.ems_handle = handle;
  s.repeat_count = loop_pending;
  pc98::cli();
  fifo_stop();
  s.end_of_segment = 0;
  s.draining = 0;
  s.state = uint8_t(PcmState::playing);
  pc98::int21_set_vector(uint8_t(s.irq_vector), pc98::code_address(&play_interrupt));
  s.frame_segment = physical_page0_segment();
  pc98::out8(kFifoControl, uint8_t(rate & 7));
  s.channel_setting = channels;
  s.sample_bits = bits;
  pc98::out8(kFifoMode, bits == 16 ? kPlayMode16 : kPlayMode8);
  s.position = s.loop_start = start;
  s.remaining = s.loop_length = s.final_length = length;
  send_play_chunk();
  fifo_start(0);
  pc98::sti();
}

void pcm_record(uint16_t handle, uint32_t start, uint32_t length, RateIndex rate, uint8_t bits,
                RecordChannelMode mode) {
  pc98::cli();
  s.ems_handle = handle;
  fifo_stop();
  s.end_of_segment = 0;
  s.state = uint8_t(PcmState::recording);
  pc98::int21_set_vector(uint8_t(s.irq_vector), pc98::code_address(&record_interrupt));
  s.frame_segment = physical_page0_segment();
  pc98::out8(kFifoControl, uint8_t((rate & 7) | kRecordDirection));
  uint8_t m = uint8_t(kRecordModeBase | s.record_select_code);
  if (bits != 16) m |= kMode8Bit;
  if (mode == RecordChannelMode::left_only) m &= uint8_t(~kModeRight);
  if (mode == RecordChannelMode::right_only) m &= uint8_t(~kModeLeft);
  pc98::out8(kFifoMode, m);
  s.sample_bits = bits;
  s.channel_setting = uint8_t(mode);
  s.position = start;
  s.remaining = (length + 127) & ~127u;
  uint32_t t;
  if (mode == RecordChannelMode::mono_mixed)
    t = s.remaining < s.record_fifo_bytes / 2u ? 2 * s.remaining : s.record_fifo_bytes;
  else
    t = s.remaining < s.record_fifo_bytes ? s.remaining : s.record_fifo_bytes;
  fifo_start(uint8_t(t / 128 - 1));
  pc98::sti();
}

// Both handlers: service while this board's flag is set, passing every interrupt of a
// shared line on to the line's previous user, then the end of interrupt.
void play_interrupt() {
  bool service = pc98::in8(kFifoControl) & kFlag;
  for (;;) {
    if (service) {
      bool stopped = false;
      if (s.end_of_segment) {
        // An endless loop shorter than two bytes sends nothing, ever: the FIFO would call
        // for a refill at once, and this handler would never return.
        bool nothing_more = s.repeat_count == kLoopEndless && s.loop_length < 2;
        if (s.repeat_count == 0 || nothing_more) {
          if (!s.draining) {
            // The FIFO still holds up to a threshold's worth of the last segment: silence
            // queued behind it brings one more interrupt, once those samples have played.
            s.draining = 1;
            for (uint32_t i = 0; i < kDrainBytes; ++i) pc98::out8(kFifoData, 0);
            fifo_acknowledge();
          } else {
            fifo_stop();
            s.state = 0;
          }
          stopped = true;  // no refill
        } else {
          s.end_of_segment = 0;
          s.draining = 0;
          s.position = s.loop_start;
          if (s.repeat_count == kLoopEndless) {
            s.remaining = s.loop_length;
          } else {
            --s.repeat_count;
            s.remaining = s.repeat_count == 0 ? s.final_length : s.loop_length;
          }
        }
      }
      if (!stopped) {
        send_play_chunk();
        fifo_acknowledge();
      }
    }
    if (s.irq_was_masked == 0) pc98::call_interrupt_handler(s.previous_handler);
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
      if (s.end_of_segment) {
        fifo_stop();
        s.state = 0;
      }
    }
    if (s.irq_was_masked == 0) pc98::call_interrupt_handler(s.previous_handler);
    service = pc98::in8(kFifoControl) & kFlag;
    if (!service) break;
  }
  end_of_interrupt();
}

}  // namespace pcm86
