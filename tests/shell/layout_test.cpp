// The program's folders include only folders below them, so the include graph has no cycle
// and the top (the shell) is included by nobody.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom to top. The machine lies below them all and includes none of them.
const std::vector<std::string> kLayers = {"core",           "dos",
                                          "tracks",         "ui",
                                          "edit",           "formats",
                                          "sound",          "view",
                                          "ui/dialogs",     "tracks/commands",
                                          "edit/commands",  "formats/commands",
                                          "sound/commands", "view/commands",
                                          "shell"};

fs::path source_root() {
  // The tests run from the build tree; the sources are where this file was compiled from.
  return fs::path(__FILE__).parent_path().parent_path().parent_path() / "src";
}

// The folder of an included path: the longest layer that prefixes it ("ui/dialogs/x.hpp"
// is ui/dialogs, "ui/menus.hpp" is ui), or "machine", or "" for anything else.
std::string folder_of(const std::string& include) {
  std::string best;
  for (const std::string& layer : kLayers)
    if (include.rfind(layer + "/", 0) == 0 && include.find('/', layer.size() + 1) == std::string::npos)
      best = layer;
  if (include.rfind("machine/", 0) == 0) return "machine";
  return best;
}

TEST(ProgramLayout, EachFolderIncludesOnlyFoldersBelowIt) {
  std::map<std::string, int> rank;
  for (size_t i = 0; i < kLayers.size(); ++i) rank[kLayers[i]] = int(i);
  const std::regex include_line(R"re(^\s*#\s*include\s+"([^"]+)")re");
  int files = 0;
  for (const std::string& layer : kLayers) {
    fs::path dir = source_root() / layer;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      ++files;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, include_line)) continue;
        std::string folder = folder_of(m[1]);
        if (folder.empty() || folder == "machine") continue;
        EXPECT_LE(rank[folder], rank[layer]) << entry.path() << " includes " << m[1];
      }
    }
  }
  EXPECT_GT(files, 50) << "the sources were found at " << source_root();
}

// The program reaches the machine through its doors: the I/O calls, the service headers of
// each interrupt and the helpers for bytes and text, never a device class or the machine.
TEST(ProgramLayout, TheProgramSeesServicesNotDevices) {
  const std::set<std::string> doors = {
      "machine/io.hpp",   "machine/int21.hpp", "machine/int67.hpp", "machine/int33.hpp", "machine/intd9.hpp",
      "machine/bios.hpp", "machine/vram.hpp",  "machine/bytes.hpp", "machine/sjis.hpp",  "machine/types.hpp"};
  const std::regex include_line(R"re(^\s*#\s*include\s+"(machine/[^"]+)")re");
  for (const std::string& layer : kLayers) {
    fs::path dir = source_root() / layer;
    if (!fs::exists(dir)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path());
      std::string line;
      while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_search(line, m, include_line)) {
          EXPECT_TRUE(doors.count(m[1])) << entry.path() << " includes " << m[1];
        }
      }
    }
  }
}

TEST(ProgramLayout, TheMachineIncludesNoProgramFolder) {
  const std::regex include_line(R"re(^\s*#\s*include\s+"([^"/]+)/)re");
  for (const auto& entry : fs::directory_iterator(source_root() / "machine")) {
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      std::smatch m;
      if (std::regex_search(line, m, include_line)) {
        EXPECT_EQ(m[1], "machine") << entry.path();
      }
    }
  }
}

// A device takes the parts it is wired to (the clock, a line, the jacks, the memory map), not
// the whole machine: only the machine itself, the service calls that reach the current one
// and the host's frame composer include it.
TEST(ProgramLayout, DevicesDoNotIncludeTheMachine) {
  const std::set<std::string> may = {"machine.hpp", "machine.cpp",      "io.cpp",    "bios.cpp",
                                     "int21.cpp",   "int33.cpp",        "int67.cpp", "intd9.cpp",
                                     "vram.cpp",    "display_frame.cpp"};
  const std::regex include_line(R"re(^\s*#\s*include\s+"machine/machine\.hpp")re");
  int devices = 0;
  for (const auto& entry : fs::directory_iterator(source_root() / "machine")) {
    std::string name = entry.path().filename().string();
    if (may.count(name)) continue;
    ++devices;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) EXPECT_FALSE(std::regex_search(line, include_line)) << name;
  }
  EXPECT_GT(devices, 30);
}

}  // namespace
