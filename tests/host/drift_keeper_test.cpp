// The output ring follows the device's clock: batches are stretched while the ring runs
// low, shrunk while it runs full, and passed unchanged in between.
#include "host/common/drift_keeper.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(DriftKeeper, ChangesBatchesOnlyOutsideItsBand) {
  struct Case {
    size_t level;
    size_t count, expected;
  };
  const Case cases[] = {
      {1000, 1000, 1020},                  // low: 2% more
      {1000, 100, 102},   {1000, 20, 21},  // at least one frame
      {1000, 10, 10},                      // too short a batch to touch
      {3000, 1000, 1000},                  // inside the band
      {9000, 1000, 980},                   // high: 2% fewer
  };
  for (const Case& c : cases) {
    pc98::DriftKeeper keeper(2000, 8000);
    EXPECT_EQ(keeper.adjusted_count(c.count, c.level), c.expected)
        << "level " << c.level << " count " << c.count;
  }
}

TEST(DriftKeeper, FollowsTheAverageNotOneReading) {
  pc98::DriftKeeper keeper(2000, 8000);
  for (int i = 0; i < 200; ++i) keeper.adjusted_count(1000, 3000);
  EXPECT_EQ(keeper.adjusted_count(1000, 0), 1000u) << "one low reading right after a callback";
  for (int i = 0; i < 200; ++i) keeper.adjusted_count(1000, 1000);
  EXPECT_EQ(keeper.adjusted_count(1000, 1000), 1020u) << "a ring that stays low";
  keeper.restart();
  EXPECT_EQ(keeper.adjusted_count(1000, 3000), 1000u) << "a restart forgets the old average";
}

TEST(StretchFrames, KeepsBothEndsAndInterpolatesBetween) {
  std::vector<pc98::StereoFrame> ramp;
  for (int i = 0; i <= 100; ++i) ramp.push_back({int16_t(i * 100), int16_t(-i * 100)});
  std::vector<pc98::StereoFrame> out;
  pc98::stretch_frames(ramp.data(), ramp.size(), 201, out);
  ASSERT_EQ(out.size(), 201u);
  EXPECT_EQ(out.front().left, 0);
  EXPECT_EQ(out.back().left, 10000);
  EXPECT_EQ(out[1].left, 50) << "halfway between the first two frames";
  EXPECT_EQ(out[1].right, -50);
  for (size_t i = 1; i < out.size(); ++i) EXPECT_GE(out[i].left, out[i - 1].left) << "a ramp stays a ramp";
  pc98::stretch_frames(ramp.data(), ramp.size(), 51, out);
  ASSERT_EQ(out.size(), 51u);
  EXPECT_EQ(out[1].left, 200);
  EXPECT_EQ(out.back().left, 10000);
  pc98::stretch_frames(ramp.data(), ramp.size(), ramp.size(), out);
  EXPECT_EQ(out[37].left, ramp[37].left) << "the same length copies";
}

}  // namespace
