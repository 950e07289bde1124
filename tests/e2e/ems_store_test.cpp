// The editor on either EMS page store (PC98_EMS_STORE): a long track loaded, cut, pasted,
// amplified and saved gives the same screens and the same files on both.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "e2e/editor_run.hpp"
#include "e2e/editor_script.hpp"

namespace e2e {
namespace {

std::string at_column(int x) { return click(wave(x)); }

// 8-bit WAVE data, a ramp that repeats every 251 frames: about seven EMS pages.
std::string ramp(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char(0x80 + int(i % 251) - 125);
  return s;
}

struct Outcome {
  int status = -1;
  std::array<std::string, 3> dumps;
  std::string vx;
};

class EmsStoreTest : public EditorTest {
 protected:
  Outcome edit_on(const std::string& store) {
    write_file("RAMP.WAV", wave_file(1, 8, 16540, ramp(110000)));
    // A range cut (the rest of the track moves down) and pasted (it moves up), then a range
    // amplified by the vertical magnification (200 / 128).
    std::string script = key("C") + at_column(100) + at_column(400) + dump("a.dump") + key("P") +
                         at_column(500) + dump("b.dump") + click(readout_field(true)) + type("200") +
                         key("RETURN") + command("編集２", "領域音縦倍") + at_column(50) + at_column(600) +
                         dump("c.dump") + key("S") + save_as(kTypeVx, "out") + kQuit;
    RunResult r = run(script, {"RAMP.WAV"}, {{"PC98_EMS_STORE", store}});
    Outcome o;
    o.status = r.status;
    EXPECT_EQ(r.err, "") << store;
    const char* names[] = {"a.dump", "b.dump", "c.dump"};
    for (int i = 0; i < 3; ++i) o.dumps[i] = read_file(names[i]).value_or("");
    o.vx = read_file("OUT.VX").value_or("");
    return o;
  }
};

TEST_F(EmsStoreTest, TheSameScreensAndFilesOnBothStores) {
  Outcome memfd = edit_on("memfd");
  Outcome buffer = edit_on("buffer");
  ASSERT_EQ(memfd.status, 0);
  ASSERT_EQ(buffer.status, 0);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(memfd.dumps[i].size(), 640u * 400u) << "screen " << i;
    EXPECT_TRUE(buffer.dumps[i] == memfd.dumps[i]) << "screen " << i;
  }
  EXPECT_NE(memfd.dumps[0], memfd.dumps[1]) << "the paste changed the track";
  EXPECT_NE(memfd.dumps[1], memfd.dumps[2]) << "the gain changed the track";
  ASSERT_GT(memfd.vx.size(), 110000u);
  EXPECT_TRUE(buffer.vx == memfd.vx) << "the saved documents";
}

TEST_F(EmsStoreTest, AnUnknownStoreStopsBeforeTheProgramStarts) {
  RunResult r = run("", {}, {{"PC98_EMS_STORE", "mmap"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("PC98_EMS_STORE=mmap"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace e2e
