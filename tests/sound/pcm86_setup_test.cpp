// The 86 board driver's open, close, mixer and mute against the board's identification,
// its OPNA and its interrupt line.
#include <gtest/gtest.h>

#include "machine/pic.hpp"
#include "sound/pcm86_driver.hpp"
#include "support/sound_fixture.hpp"

namespace {

using namespace sound_test;

struct BoardVariant {
  uint8_t id;
  uint8_t irq_setting;
};

// Builds a separate machine for each board variant, because the identification and the interrupt
// setting are part of the machine's settings. A test calls start(), opens the driver, and calls
// finish() before the next variant.
class Pcm86SetupTest : public quivar_test::ProgramTest {
 protected:
  void configure(pc98::Settings& s) override {
    s.board86_id = variant_.id;
    s.board86_irq_setting = variant_.irq_setting;
  }
  // Each case makes machines of its own, one per board variant.
  void SetUp() override {}
  // variant_ has to be assigned before ProgramTest::SetUp(), since configure() copies it into the
  // settings. Recording is on before the test opens the driver, so the writes made by pcm_open are
  // in the logs.
  void start(BoardVariant v) {
    finish();
    variant_ = v;
    ProgramTest::SetUp();
    started_ = true;
    m().board86()->record(true);
  }
  // May be called repeatedly: start(), the test body and TearDown() all call it, and started_
  // makes sure a machine is torn down once.
  void finish() {
    if (started_) ProgramTest::TearDown();
    started_ = false;
  }
  void TearDown() override { finish(); }
  BoardVariant variant_{0x40, 3};
  bool started_ = false;
};

TEST_F(Pcm86SetupTest, IdentificationDecidesTheDspSetUp) {
  // Identifications 0x10 and 0x30 get the DSP set-up, 0x40 and 0x50 only the unmuting. 0x20,
  // opened with option 1, succeeds without either. The remaining three make the open return 1 and
  // must leave the board as it was.
  struct Case {
    uint8_t id;
    uint16_t options;
    bool dsp, mute_written;
    uint16_t result;
  } cases[] = {
      {0x40, 0, false, true, 0},  {0x50, 0, false, true, 0},  {0x10, 0, true, true, 0},
      {0x30, 0, true, true, 0},   {0x20, 1, false, false, 0}, {0x00, 0, false, false, 1},
      {0x60, 0, false, false, 1}, {0xF0, 0, false, false, 1},
  };
  for (const Case& c : cases) {
    start({c.id, 3});
    m().board86()->out8(pc98::Board86::kMute, 0x01);  // muted until the driver says otherwise
    EXPECT_EQ(pcm_open(c.options, 8192), c.result) << std::hex << int(c.id);
    const auto& dsp = m().board86()->dsp_writes();
    EXPECT_EQ(!dsp.empty(), c.dsp) << std::hex << int(c.id);
    // The board was muted by hand above, so finding it unmuted proves that the driver wrote the
    // mute port.
    EXPECT_EQ(!m().board86()->muted(), c.mute_written) << std::hex << int(c.id);
    finish();
  }
}

TEST_F(Pcm86SetupTest, DspInitialisationSendsItsTable) {
  start({0x10, 3});
  ASSERT_EQ(pcm_open(0, 8192), 0);
  std::vector<uint8_t> data;
  std::vector<uint8_t> addresses;
  // Addresses and data are collected separately, so the order within each list is checked but not
  // how the two interleave.
  for (auto [port, value] : m().board86()->dsp_writes()) {
    if (port == 0xD) data.push_back(value);
    if (port == 0xA) addresses.push_back(value);
  }
  EXPECT_EQ(addresses, (std::vector<uint8_t>{4, 1, 4}));
  EXPECT_EQ(data, (std::vector<uint8_t>{0x6F, 0x3C, 0x00, 0x00, 0x00, 0x27, 0x3F, 0xE0, 0x01, 0x00,
                                        0x00, 0x27, 0x36, 0x5A, 0x0D, 0x3E, 0x60, 0x04, 0x6F, 0x30}));
  // The set-up has to finish with this write; anything logged after it would fail here.
  EXPECT_EQ(m().board86()->dsp_writes().back(), (std::pair<uint16_t, uint8_t>{0xA462, 0x03}));
  finish();
}

TEST_F(Pcm86SetupTest, BoardNumberPlacesTheOpna) {
  for (auto [id, port] :
       {std::pair{0x30, 0x288}, {0x50, 0x288}, {0x10, 0x188}, {0x20, 0x188}, {0x40, 0x188}}) {
    start({uint8_t(id), 0});
    ASSERT_EQ(pcm_open(1, 8192), 0);
    // Identifications 0x30 and 0x50 put the OPNA at 0x288, the other three at 0x188.
    EXPECT_EQ(pcm86::pcm86_state.opna_port, port) << std::hex << id;
    // Register 7 was read and written back with bit 7 set and bit 6 clear.
    bool wrote7 = false;
    for (auto [reg, value] : m().board86()->opna_writes()) wrote7 |= reg == 7 && (value & 0xC0) == 0x80;
    EXPECT_TRUE(wrote7);
    finish();
  }
}

TEST_F(Pcm86SetupTest, InterruptLineFromTheOpnaSetting) {
  // Vectors 0x08 to 0x0F belong to the master and 0x10 to 0x17 to the slave, and the bit is 1
  // shifted by the input number. Setting 1 gives vector 0x15, which is slave input 5 and bit 0x20.
  struct Case {
    uint8_t setting;
    uint16_t vector, mask_port;
    uint8_t bit;
  } cases[] = {{0, 0x0B, 0x02, 0x08}, {1, 0x15, 0x0A, 0x20}, {2, 0x12, 0x0A, 0x04}, {3, 0x14, 0x0A, 0x10}};
  for (const Case& c : cases) {
    start({0x40, c.setting});
    pc98::InterruptControllers& pic = m().pic();
    pic.master().write_mask(0xFF);  // everything masked, the cascade too
    ASSERT_EQ(pcm_open(0, 8192), 0);
    EXPECT_EQ(pcm86::pcm86_state.irq_vector, c.vector);
    EXPECT_EQ(pcm86::pcm86_state.pic_mask_port, c.mask_port);
    EXPECT_EQ(pcm86::pcm86_state.irq_mask_bit, c.bit);
    uint8_t mask = c.mask_port == 0x02 ? pic.master().imr() : pic.slave().imr();
    EXPECT_EQ(mask & c.bit, 0) << "the line is enabled";
    // A slave line reaches the CPU only through the master's input 7, so bit 0x80 must be cleared
    // for settings 1 to 3 and left masked for setting 0, whose line is on the master.
    EXPECT_EQ((pic.master().imr() & 0x80) == 0, c.mask_port == 0x0A) << "the cascade only for the slave";
    EXPECT_NE(pcm86::pcm86_state.irq_was_masked, 0);
    bool timers_reset = false;
    for (auto [reg, value] : m().board86()->opna_writes()) timers_reset |= reg == 0x27 && value == 0x30;
    EXPECT_TRUE(timers_reset) << "nobody used the line";
    // Close puts the mask bit and the vector back.
    pc98::FarPtr before = pcm86::pcm86_state.previous_handler;
    pcm_play(0, 0, 0, 0, 8, 2, 0);
    pcm_close();
    mask = c.mask_port == 0x02 ? pic.master().imr() : pic.slave().imr();
    // The line was masked before the open, so the close has to mask it again.
    EXPECT_EQ(mask & c.bit, c.bit);
    EXPECT_EQ(m().vector(uint8_t(c.vector)), before);
    finish();
  }
}

TEST_F(Pcm86SetupTest, SharedLineChainsToItsPreviousUser) {
  start({0x40, 0});
  int calls = 0;
  m().set_vector(0x0B, m().cpu().install([&](pc98::Registers&) { ++calls; }));
  // A clear mask bit is how the driver recognises a line that already has a user. Left masked, the
  // counting handler would be taken for an unused vector.
  m().pic().master().write_mask(uint8_t(m().pic().master().imr() & ~0x08));  // the line is in use
  ASSERT_EQ(pcm_open(1, 8192), 0);
  EXPECT_EQ(pcm86::pcm86_state.irq_was_masked, 0);
  uint16_t h = ems_allocate(2);
  // The two pages hold 32768 bytes, enough for this segment. Its 20000 bytes exceed the 16384
  // queued at the start, so the rest depends on interrupts.
  pcm_play(h, 0, 20000, 0, 8, 2, 0);
  uint32_t pos, rem;
  while (pcm_status(&pos, &rem) != PcmState::idle) m().idle();
  EXPECT_GE(calls, 2) << "every interrupt of the line reaches the previous handler";
  finish();
}

// The master's end of interrupt goes out only once no slave input is left in service.
TEST_F(Pcm86SetupTest, EndOfInterruptFreesTheSlaveBeforeTheMaster) {
  // With setting 3 the board is slave input 4, bit 0x10, and the master shows the cascade as 0x80.
  // In the row with 0x30, input 5 is in service as well, so 0x20 stays set in the slave and 0x80
  // in the master.
  struct Case {
    uint8_t setting;
    uint8_t master_isr, slave_isr;  // before the handler
    uint8_t master_after, slave_after;
  } cases[] = {
      {0, 0x08, 0x00, 0x00, 0x00},
      {3, 0x80, 0x10, 0x00, 0x00},
      {3, 0x80, 0x30, 0x80, 0x20},  // a lower slave input still in service keeps the cascade
      {1, 0x80, 0x20, 0x00, 0x00},
  };
  for (const Case& c : cases) {
    start({0x40, c.setting});
    ASSERT_EQ(pcm_open(1, 8192), 0);
    pc98::InterruptControllers& pic = m().pic();
    for (int i = 0; i < 8; ++i) {
      if (c.master_isr & (1 << i)) pic.master().begin_service(i);
      if (c.slave_isr & (1 << i)) pic.slave().begin_service(i);
    }
    // The handler is called directly here. A real interrupt enters with interrupts disabled, so
    // the test disables them first.
    m().cli();
    pcm86::play_interrupt();  // the board's flag is clear: nothing to service
    EXPECT_EQ(pic.master().isr(), c.master_after) << "setting " << int(c.setting);
    EXPECT_EQ(pic.slave().isr(), c.slave_after) << "setting " << int(c.setting);
    m().sti();
    finish();
  }
}

TEST_F(Pcm86SetupTest, MuteHoldsTheDirectOutputsAndRemembersTheirLevels) {
  start({0x40, 3});
  ASSERT_EQ(pcm_open(1, 8192), 0);
  pcm_set_mute(1);
  // This is a reference to the live log, so the later checks through it see the writes made after
  // this point.
  const auto& mixer = m().board86()->mixer_writes();
  // Only the last four entries count, because opening the driver may have logged mixer writes of
  // its own.
  EXPECT_EQ(std::vector<uint8_t>(mixer.end() - 4, mixer.end()),
            (std::vector<uint8_t>{0x0F, 0x4F, 0x8F, 0xAF}));
  size_t before = mixer.size();
  pcm_set_volume(MixerOutput::opna_direct, 3);
  EXPECT_EQ(mixer.size(), before) << "a direct output stays silent while muted";
  pcm_set_volume(MixerOutput::opna_indirect, 4);
  // The top three bits select the output and the low four hold the level: 0x24 is output 1 at
  // level 4.
  EXPECT_EQ(mixer.back(), 0x24) << "the indirect outputs are not held";
  pcm_set_mute(0);
  // Unmuting writes the four direct outputs again, output 0 first. Its level is the 3 that was set
  // during the mute, so that call was remembered even though it wrote nothing.
  EXPECT_EQ(mixer[mixer.size() - 4], 0x03) << "output 0 comes back at its level";
  finish();
}

}  // namespace
