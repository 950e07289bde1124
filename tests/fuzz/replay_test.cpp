// Replays the seed corpus through the fuzz targets' own checks: every seed, for every reader.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_harness.hpp"
#include "support/host_files.hpp"

namespace {

namespace fs = std::filesystem;
using quivar_fuzz::Reader;

// Runs each corpus folder through the reader paired with it, as one parameterized test per pair.
// run_input reports a broken invariant through a handler shared by the whole process; the test
// swaps in one that collects messages, so a bad seed becomes a test failure with its file name
// instead of an abort. The counts at the end keep the corpus itself useful.
struct Target {
  const char* folder;
  Reader reader;
};

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, EverySeedKeepsTheInvariants) {
  std::vector<std::string> failures;
  // Must come before the first run_input, since the default handler would abort the process.
  quivar_fuzz::set_failure_handler([&](const std::string& what) { failures.push_back(what); });
  fs::path dir = fs::path(QUIVAR_FUZZ_CORPUS) / GetParam().folder;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  int seeds = 0, loaded = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::string bytes = quivar_test::read_all(e.path());
    // Messages from this index on belong to the current seed, so earlier ones are not reported
    // twice.
    size_t before = failures.size();
    uint16_t code = quivar_fuzz::run_input(GetParam().reader, reinterpret_cast<const uint8_t*>(bytes.data()),
                                           bytes.size());
    loaded += code == 0;
    for (size_t i = before; i < failures.size(); ++i)
      ADD_FAILURE() << e.path().filename() << ": " << failures[i];
    ++seeds;
  }
  EXPECT_GE(seeds, 3) << "a corpus of a few seeds per target";
  EXPECT_GE(loaded, 2) << "seeds that load, so that the write and the read back are checked";
  EXPECT_LT(loaded, seeds) << "seeds that are refused";
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzReplay,
                         ::testing::Values(Target{"vx", Reader::vx}, Target{"pvi", Reader::pvi},
                                           Target{"raw", Reader::raw}, Target{"wav", Reader::wav}),
                         [](const ::testing::TestParamInfo<Target>& info) {
                           return std::string(info.param.folder);
                         });

}  // namespace
