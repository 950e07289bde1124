// Each device built from only the parts it is wired to, with no machine around it: what it
// does must reach those parts (the interrupt line, the sound jacks, the schedule, the
// vectors, the service host) and nothing else.
#include <gtest/gtest.h>

#include <vector>

#include "machine/av_driver.hpp"
#include "machine/board86.hpp"
#include "machine/bus_mouse.hpp"
#include "machine/bytes.hpp"
#include "machine/clock.hpp"
#include "machine/console.hpp"
#include "machine/cpu.hpp"
#include "machine/dos.hpp"
#include "machine/ems.hpp"
#include "machine/keyboard.hpp"
#include "machine/memory.hpp"
#include "machine/mouse_driver.hpp"
#include "machine/pic.hpp"
#include "machine/ports.hpp"
#include "machine/text_screen.hpp"
#include "machine/wiring.hpp"
#include "support/machine_fixture.hpp"

namespace {

using namespace pc98;

struct RecordingOutput : AudioOutput {
  // Frames of all calls run together here, while sources gets one entry per call, so the two lists
  // differ in length.
  std::vector<StereoFrame> frames;
  std::vector<AudioSource> sources;
  void play(const StereoFrame* f, size_t n, uint8_t, AudioSource source) override {
    frames.insert(frames.end(), f, f + n);
    sources.push_back(source);
  }
};

// The request bit of an IRQ in the controllers (master inputs 0-7, slave 8-15).
bool requested(InterruptControllers& pic, int irq) {
  // IRQ 10, for example, is read from the slave: 10 & 7 = 2, so bit 2 of its request register.
  uint8_t irr = irq < 8 ? pic.master().irr() : pic.slave().irr();
  return (irr >> (irq & 7)) & 1;
}

// Lets virtual time pass for the devices of a schedule.
void run_for(Clock& clock, DeviceSchedule& schedule, uint64_t ns) {
  // The clock has to move first: the devices are advanced to the time it then shows.
  clock.advance_by(ns);
  schedule.advance_all(clock.now_ns());
}

TEST(DevicesAlone, TheBusMouseTimerRaisesItsLineAtItsRate) {
  Clock clock;
  DeviceSchedule schedule;
  InterruptControllers pic;
  BusMouse mouse(clock, schedule, InterruptLine(pic, BusMouse::kIrq));
  mouse.out8(bus_mouse_port::kControl, 0x93);  // mode word: interface in use, interrupt on
  mouse.out8(bus_mouse_port::kRate, 0);        // 120 Hz
  EXPECT_EQ(schedule.next_due_ns(), 1'000'000'000ull / 120) << "the first tick is scheduled";
  EXPECT_FALSE(requested(pic, BusMouse::kIrq));
  // Twelve periods of 8,333,333 ns end at 99,999,996 ns, just inside these 100 ms, so the twelfth
  // tick counts.
  for (int ms = 0; ms < 100; ++ms) run_for(clock, schedule, 1'000'000);
  EXPECT_EQ(mouse.interrupts_raised(), 12u);
  EXPECT_TRUE(requested(pic, BusMouse::kIrq));
  EXPECT_FALSE(requested(pic, 3)) << "only its own line";

  // With bit 7 clear the control port changes a single bit of port C: in 09h, bits 3-1 hold 4, the
  // bit's number, and bit 0 holds its new value, 1.
  mouse.out8(bus_mouse_port::kControl, 0x09);  // port C bit 4 set: interrupt off
  EXPECT_EQ(schedule.next_due_ns(), UINT64_MAX) << "nothing more to schedule";
}

TEST(DevicesAlone, TheBoardPlaysIntoTheJackPluggedAfterItWasBuiltAndRaisesItsLine) {
  Clock clock;
  DeviceSchedule schedule;
  InterruptControllers pic;
  AudioJacks jacks;
  PortBus ports;
  // The interrupt line is made from entry 2 of the table and the board is given the same setting
  // 2; the two must agree, or irq() would report another line than the one raised.
  Board86 board(clock, schedule, InterruptLine(pic, Board86::kIrqOfSetting[2]), jacks, 0x40, 2);
  board.attach(ports);
  EXPECT_EQ(board.irq(), 10);
  EXPECT_EQ(ports.owner(Board86::kFifoData), &board);
  EXPECT_EQ(ports.owner(0x188), &board) << "the OPNA of board number 4";

  RecordingOutput out;
  // The board was built while the jack was empty, so it has to look the output up when it plays,
  // not keep a copy from construction.
  jacks.output = &out;  // the host plugs in late
  ports.out8(Board86::kFifoControl, Board86::kReset);
  ports.out8(Board86::kFifoControl, 0x00);
  ports.out8(Board86::kFifoMode, Board86::kMode8Bit | Board86::kModeLeft | Board86::kModeRight);
  for (int i = 0; i < 400; ++i) ports.out8(Board86::kFifoData, uint8_t(i));
  ports.out8(Board86::kFifoControl, Board86::kInterruptEnable);
  // The same port took the sample format above. It takes the threshold now because the interrupt
  // enable was written first, so the order of these writes matters.
  ports.out8(Board86::kFifoMode, 0);  // threshold 128 bytes
  ports.out8(Board86::kFifoControl, uint8_t(Board86::kRun | Board86::kInterruptEnable));  // 44100 Hz
  EXPECT_LT(schedule.next_due_ns(), UINT64_MAX) << "the board put itself on the schedule";

  // 1 ms at 44100 Hz is 44.1 frames, of which 44 are whole; at two bytes each they take 88 of the
  // 400 bytes.
  run_for(clock, schedule, 1'000'000);  // 44 frames
  ASSERT_EQ(out.frames.size(), 44u);
  for (size_t i = 0; i < out.frames.size(); ++i) {
    // Each byte is a signed sample scaled to 16 bits, left first: frame 3 comes from bytes 6 and 7
    // and gives 1536 and 1792.
    ASSERT_EQ(out.frames[i].left, int16_t(int8_t(uint8_t(2 * i)) * 256)) << i;
    ASSERT_EQ(out.frames[i].right, int16_t(int8_t(uint8_t(2 * i + 1)) * 256)) << i;
  }
  EXPECT_EQ(out.sources.back(), AudioSource::board86);
  EXPECT_FALSE(requested(pic, 10)) << "312 bytes still queued, over the threshold";
  // The threshold is reached once 272 bytes, or 136 frames, have gone, about 3.08 ms after the
  // start; this step runs to 4 ms.
  run_for(clock, schedule, 3'000'000);
  EXPECT_TRUE(requested(pic, 10)) << "the queue fell to the threshold";
  EXPECT_FALSE(requested(pic, 12));
}

TEST(DevicesAlone, TheAvDriverPlaysEmsMemoryIntoTheJack) {
  Clock clock;
  DeviceSchedule schedule;
  MemoryMap memory;
  LowMemory low;
  memory.add(0, LowMemory::kSize, low.data());
  AudioJacks jacks;
  RecordingOutput out;
  jacks.output = &out;
  Ems ems(memory, low, 4);
  AvDriver av(clock, schedule, memory, low, jacks, &ems);
  EXPECT_EQ(low.vector(0xD9), AvDriver::kEntry);
  EXPECT_EQ(low.vector(0x67), (FarPtr{Ems::kEntryOffset, Ems::kHeaderSegment}));
  // FarPtr takes the offset first, then the segment. The name fills bytes 2 to 8, within the 10
  // bytes asked for.
  uint8_t* header = memory.resolve(FarPtr{0, AvDriver::kSegment}, 10);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header) + 2, 7), "AVSOUND");

  uint16_t handle = 0;
  ASSERT_EQ(ems.allocate(1, &handle), 0);
  std::vector<uint8_t> samples;
  for (int i = 0; i < 100; ++i) {
    samples.push_back(uint8_t(i));  // 16-bit, high byte first
    samples.push_back(uint8_t(0x55));
  }
  ASSERT_TRUE(ems.write(handle, 0, samples.data(), uint32_t(samples.size())));

  uint8_t block[av_block::kSize] = {};
  block[av_block::kMode] = av_block::kMode16Bit | av_block::kLayoutOne | av_block::kPlay;
  block[av_block::kOne] = 1;
  put_le16(block + av_block::kHandle, handle);
  put_le32(block + av_block::kLength, uint32_t(samples.size()));
  // False means accepted. The driver reports through the caller's block, whose status is read
  // after the run, so the block must stay alive while it plays.
  ASSERT_FALSE(av.queue(block));
  run_for(clock, schedule, 10'000'000);
  // 200 bytes of 16-bit mono are 100 frames, so playback stops at the block's length and sends
  // nothing after it.
  ASSERT_EQ(out.frames.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    // The high byte comes first in EMS memory: sample 3 is the bytes 03h 55h, that is 0355h.
    ASSERT_EQ(out.frames[i].left, int16_t(i << 8 | 0x55)) << i;
    ASSERT_EQ(out.frames[i].right, out.frames[i].left) << "mono on both sides";
  }
  EXPECT_EQ(block[av_block::kStatus], av_block::kDone);

  // The same request goes to a driver built with a null EMS pointer, so the refusal comes from the
  // missing memory and not from the block.
  AvDriver without_ems(clock, schedule, memory, low, jacks, nullptr);
  uint8_t again[av_block::kSize];
  std::copy(std::begin(block), std::end(block), again);
  EXPECT_TRUE(without_ems.queue(again)) << "no EMS: nothing to play from";
}

// A handler on INT 33h's event mask, called by the driver's own IRQ 13 code.
TEST(DevicesAlone, TheMouseDriverHooksItsVectorAndCallsTheHandlerThroughTheCpu) {
  Cpu cpu;
  LowMemory low;
  InterruptControllers pic;
  PortBus ports;
  pic.attach(ports);
  // Every vector starts at the stub, so a vector that differs from it afterwards was hooked by the
  // driver.
  for (int n = 0; n < 256; ++n) low.set_vector(uint8_t(n), Cpu::kIretStub);
  MouseDriver driver(cpu, low, pic, ports);
  EXPECT_EQ(driver.reset().ax, 0xFFFF);
  ASSERT_NE(low.vector(MouseDriver::kVector), Cpu::kIretStub) << "the driver hooked vector 15h";
  // IRQ 13 is input 5 of the slave, mask 20h; a clear mask bit lets the input through.
  EXPECT_EQ(pic.slave().imr() & 0x20, 0) << "and unmasked IRQ 13";

  std::vector<Registers> calls;
  FarPtr handler = cpu.install([&](Registers& r) { calls.push_back(r); });
  driver.set_event_handler(mouse_event::kMoved | mouse_event::kLeftDown, handler);
  // Moving the pointer only raises the request; the handler runs later, from the driver's
  // interrupt code.
  driver.set_pointer(100, 50);
  ASSERT_TRUE(requested(pic, MouseDriver::kIrq));

  // What the CPU does with the request: acknowledge, then run the vector's code.
  cpu.set_interrupt_flag(true);
  ASSERT_TRUE(pic.has_deliverable());
  uint8_t vector = pic.acknowledge();
  EXPECT_EQ(vector, MouseDriver::kVector);
  Registers regs;
  cpu.call_as_interrupt(low.vector(vector), regs);
  ASSERT_EQ(calls.size(), 1u);
  // The mask also asked for the left button, but AX holds just the event that happened.
  EXPECT_EQ(calls[0].ax, mouse_event::kMoved);
  EXPECT_EQ(calls[0].cx, 100);
  EXPECT_EQ(calls[0].dx, 50);
  // IRQ 13 passes through the slave and then the master, so both need an end of interrupt; a bit
  // left in service would hold back later requests.
  EXPECT_EQ(pic.slave().isr(), 0) << "the driver ended the interrupt";
  EXPECT_EQ(pic.master().isr(), 0);
}

// Acknowledged with nothing requested, the controller answers as an 8259 does: input 7's
// vector, and nothing goes in service.
TEST(DevicesAlone, AnAcknowledgeWithNothingRequestedIsASpuriousInputSeven) {
  InterruptControllers pic;
  ASSERT_FALSE(pic.has_deliverable());
  EXPECT_EQ(pic.acknowledge(), uint8_t(pic.master().vector_base() + 7));
  EXPECT_EQ(pic.master().isr(), 0);
  EXPECT_EQ(pic.slave().isr(), 0);
}

// What DOS asks of its host, counted: every wait for a key and every INT n it runs.
struct CountingHost : ServiceHost {
  // Borrowed, and used without a null check on the third wait, so it must be set before DOS reads
  // a key.
  Keyboard* keyboard = nullptr;
  int waits = 0;
  std::vector<uint8_t> interrupts;
  uint8_t int24_answer = 3;  // fail
  void wait_for_user() override {
    if (++waits == 3) keyboard->type_byte('k');
  }
  void software_interrupt(uint8_t n, Registers& regs) override {
    interrupts.push_back(n);
    // The number is pushed first, so the size is 1 on the first call and the answer is retry.
    // Clearing the list makes the next call a first one again.
    if (n == 0x24) regs.set_al(interrupts.size() == 1 ? 1 : int24_answer);  // retry once
  }
};

TEST(DevicesAlone, DosWaitsAndAsksItsCriticalErrorHandlerThroughItsHost) {
  quivar_test::ScratchDrive drive;
  Settings settings = quivar_test::scratch_settings(drive, std::nullopt);
  Cpu cpu;
  LowMemory low;
  Keyboard keyboard(low);
  TextScreen text;
  Console console(text);
  CountingHost host;
  host.keyboard = &keyboard;
  Dos dos(host, cpu, low, keyboard, console, settings);
  EXPECT_TRUE(cpu.has_code(low.vector(0x23))) << "DOS's own break handler";
  EXPECT_TRUE(cpu.has_code(low.vector(0x24))) << "and critical-error handler";

  EXPECT_EQ(dos.read_char_no_echo(), 'k');
  EXPECT_EQ(host.waits, 3) << "it waited through the host until the key came";

  // Drive 0 is A:, so the create below fails on the protected disk and raises INT 24h.
  dos.set_write_protected(0, true);
  CarryResult r = dos.create("A:\\NEW.WAV", 0);
  EXPECT_TRUE(r.carry);
  EXPECT_EQ(r.ax, dos_error::kFailOnInt24);
  EXPECT_EQ(host.interrupts, (std::vector<uint8_t>{0x24, 0x24})) << "retried once, then failed";
  EXPECT_FALSE(std::filesystem::exists(drive.path() / "NEW.WAV"));

  host.interrupts.clear();
  host.int24_answer = 2;  // abort
  // An abort leaves create() as a C++ exception, not as a carry result; returning normally is the
  // failure here.
  try {
    (void)dos.create("A:\\NEW.WAV", 0);
    ADD_FAILURE() << "an abort ends the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 2);
  }
}

}  // namespace
