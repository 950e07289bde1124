// The tree's shape, as cmake/layers.txt gives it: every file of src/ and tools/ belongs to a
// layer and includes only what that layer may use (relative includes resolved), and names in
// angle brackets only the headers of its layer's sets (the program: the standard library).
// CMake builds each layer from the same file, so a wrong-way include also fails to compile;
// this test also catches what the compiler resolves by itself (a "../" path).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string name;
  std::vector<std::string> folders;
  std::vector<std::string> uses, door_uses;  // layers: wholly, and through their doors only
  std::vector<std::string> header_sets;
};

struct Layers {
  std::vector<Layer> layers;
  std::map<std::string, std::vector<std::string>> sets;  // angle-bracket headers
  std::map<std::string, std::set<std::string>> doors;
  std::set<std::string> generated;
  std::vector<std::string> errors;  // lines that do not parse

  const Layer* find(const std::string& name) const {
    for (const Layer& l : layers)
      if (l.name == name) return &l;
    return nullptr;
  }
  // The layer of a folder path ("ui/dialogs", "tools"): the longest folder that prefixes it.
  const Layer* layer_of(const std::string& folder) const {
    const Layer* best = nullptr;
    size_t best_size = 0;
    for (const Layer& l : layers)
      for (const std::string& f : l.folders)
        if ((folder == f || folder.rfind(f + "/", 0) == 0) && f.size() >= best_size) {
          best = &l;
          best_size = f.size();
        }
    return best;
  }
  // The layers a layer sees wholly and those it sees through their doors only.
  void visible(const Layer& from, std::set<std::string>* whole, std::set<std::string>* doorly) const {
    std::vector<const Layer*> work = {&from};
    whole->insert(from.name);
    while (!work.empty()) {
      const Layer* l = work.back();
      work.pop_back();
      for (const std::string& u : l->uses)
        if (whole->insert(u).second)
          if (const Layer* next = find(u)) work.push_back(next);
      doorly->insert(l->door_uses.begin(), l->door_uses.end());
    }
    for (const std::string& w : *whole) doorly->erase(w);
  }
};

Layers parse_layers(std::istream& in) {
  Layers result;
  std::vector<std::string> programs;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    std::vector<std::string> rest;
    for (std::string w; words >> w;) rest.push_back(w);
    if (kind == "set" && rest.size() >= 2) {
      auto& set = result.sets[rest[0]];
      set.insert(set.end(), rest.begin() + 1, rest.end());
    } else if (kind == "doors" && rest.size() >= 2) {
      result.doors[rest[0]].insert(rest.begin() + 1, rest.end());
    } else if (kind == "generated" && !rest.empty()) {
      result.generated.insert(rest.begin(), rest.end());
    } else if (kind == "program" && rest.size() == 1) {
      Layer l;
      l.name = rest[0];
      std::replace(l.name.begin(), l.name.end(), '/', '_');
      l.folders = {rest[0]};
      l.uses = programs;
      l.door_uses = {"machine"};
      l.header_sets = {"std"};
      programs.push_back(l.name);
      result.layers.push_back(l);
    } else if (kind == "layer" && rest.size() >= 2) {
      Layer l;
      l.name = rest[0];
      std::vector<std::string>* into = &l.folders;
      for (size_t i = 1; i < rest.size(); ++i) {
        if (rest[i] == "uses") {
          into = &l.uses;
        } else if (rest[i] == "headers") {
          into = &l.header_sets;
        } else {
          into->push_back(rest[i]);
        }
      }
      result.layers.push_back(l);
    } else {
      result.errors.push_back("line " + std::to_string(number) + ": " + line);
    }
  }
  for (const Layer& l : result.layers) {
    for (const std::string& u : l.uses)
      if (!result.find(u)) result.errors.push_back(l.name + " uses the unknown layer " + u);
    for (const std::string& s : l.header_sets)
      if (!result.sets.count(s)) result.errors.push_back(l.name + " names the unknown set " + s);
  }
  return result;
}

// An include line's bracket ('<' or '"') and name; false for any other line. (By hand: the
// regular-expression library alone would triple this file's build time.)
bool parse_include(const std::string& line, char* bracket, std::string* name) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return false;
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return false;
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || (line[at] != '<' && line[at] != '"')) return false;
  *bracket = line[at];
  size_t end = line.find(*bracket == '<' ? '>' : '"', at + 1);
  if (end == std::string::npos || end == at + 1) return false;
  *name = line.substr(at + 1, end - at - 1);
  return true;
}

bool matches(const std::string& header, const std::vector<std::string>& patterns) {
  for (const std::string& p : patterns) {
    if (!p.empty() && p.back() == '*' ? header.rfind(p.substr(0, p.size() - 1), 0) == 0 : header == p)
      return true;
  }
  return false;
}

// A source tree laid out as the repository is: root/src and root/tools.
class TreeChecker {
 public:
  TreeChecker(const Layers& layers, fs::path root) : layers_(layers), root_(std::move(root)) {}

  // Every file's problems, one line each; `files` counts the files looked at.
  std::vector<std::string> check(int* files = nullptr) {
    std::vector<std::string> problems;
    int n = 0;
    for (const char* top : {"src", "tools"}) {
      if (!fs::exists(root_ / top)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root_ / top)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        if (ext != ".cpp" && ext != ".hpp" && ext != ".h" && ext != ".cc") continue;
        ++n;
        check_file(entry.path(), &problems);
      }
    }
    if (files) *files = n;
    return problems;
  }

 private:
  // "ui/menus.hpp" for src/ui/menus.hpp, "tools/x.cpp" for tools/x.cpp; "" when outside.
  std::string tree_path(const fs::path& path) const {
    fs::path p = path.lexically_normal();
    fs::path src = fs::relative(p, (root_ / "src").lexically_normal());
    if (!src.empty() && *src.begin() != "..") return src.generic_string();
    fs::path top = fs::relative(p, root_.lexically_normal());
    if (!top.empty() && *top.begin() == "tools") return top.generic_string();
    return "";
  }
  static std::string folder_of(const std::string& tree_path) {
    size_t slash = tree_path.rfind('/');
    return slash == std::string::npos ? "" : tree_path.substr(0, slash);
  }

  void check_file(const fs::path& file, std::vector<std::string>* problems) const {
    const std::string self = tree_path(file);
    const Layer* layer = layers_.layer_of(folder_of(self));
    if (!layer) {
      problems->push_back(self + ": its folder is in no layer");
      return;
    }
    std::set<std::string> whole, doorly;
    layers_.visible(*layer, &whole, &doorly);
    std::vector<std::string> angle_ok;
    for (const std::string& s : layer->header_sets) {
      auto it = layers_.sets.find(s);
      if (it != layers_.sets.end()) angle_ok.insert(angle_ok.end(), it->second.begin(), it->second.end());
    }
    std::ifstream in(file);
    std::string line, name;
    char bracket = 0;
    while (std::getline(in, line)) {
      if (!parse_include(line, &bracket, &name)) continue;
      const std::string where = self + " includes " + (bracket == '<' ? "<" + name + ">" : '"' + name + '"');
      if (bracket == '<') {
        if (!matches(name, angle_ok))
          problems->push_back(where + ": not a header of " + layer->name + "'s sets");
        continue;
      }
      // As the compiler looks: beside the including file first, then from the include roots
      // (src/, and tools/ for the tools' own parts).
      std::string target;
      fs::path beside = (file.parent_path() / name).lexically_normal();
      if (fs::exists(beside)) {
        target = tree_path(beside);
      } else if (fs::exists(root_ / "src" / name)) {
        target = tree_path(root_ / "src" / name);
      } else if (fs::exists(root_ / "tools" / name)) {
        target = tree_path(root_ / "tools" / name);
      } else if (layers_.generated.count(name)) {
        continue;
      } else {
        problems->push_back(where + ": no such header in the tree");
        continue;
      }
      const Layer* to = target.empty() ? nullptr : layers_.layer_of(folder_of(target));
      if (!to) {
        problems->push_back(where + ": " +
                            (target.empty() ? "outside the tree" : target + " is in no layer"));
        continue;
      }
      if (whole.count(to->name)) continue;
      auto doors = layers_.doors.find(to->name);
      if (doorly.count(to->name) && doors != layers_.doors.end() && doors->second.count(target)) continue;
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): a failure's text
      problems->push_back(where + ": " + layer->name + " may not use " + target);
    }
  }

  const Layers& layers_;
  fs::path root_;
};

fs::path repository() {
  // The tests run from the build tree; the sources are where this file was compiled from.
  return fs::path(__FILE__).parent_path().parent_path().parent_path();
}

Layers repository_layers() {
  std::ifstream in(repository() / "cmake" / "layers.txt");
  EXPECT_TRUE(in) << "cmake/layers.txt";
  return parse_layers(in);
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(ProgramLayout, TheLayerListParsesAndNamesFoldersThatExist) {
  Layers layers = repository_layers();
  EXPECT_TRUE(layers.errors.empty()) << joined(layers.errors);
  ASSERT_GT(layers.layers.size(), 15u);
  for (const Layer& l : layers.layers)
    for (const std::string& f : l.folders)
      EXPECT_TRUE(fs::is_directory(repository() / "src" / f) || fs::is_directory(repository() / f)) << f;
  for (const auto& [layer, doors] : layers.doors)
    for (const std::string& d : doors) EXPECT_TRUE(fs::exists(repository() / "src" / d)) << d;
}

TEST(ProgramLayout, EveryFileOfTheTreeIncludesOnlyWhatItsLayerMayUse) {
  Layers layers = repository_layers();
  int files = 0;
  std::vector<std::string> problems = TreeChecker(layers, repository()).check(&files);
  EXPECT_TRUE(problems.empty()) << joined(problems);
  EXPECT_GT(files, 150) << "the sources were found at " << repository();
}

// The checker on a small tree of its own, with one wrong-way include at a time: each must be
// found, and the tree without it is clean.
class WrongWayInclude : public ::testing::TestWithParam<std::pair<std::string, std::string>> {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("quivar-layout-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    // A clean small tree: every layer's folder with a header, each file using what it may.
    put("src/machine/io.hpp", "#include <cstdint>\n");
    put("src/machine/machine.hpp", "#include \"machine/io.hpp\"\n#include <vector>\n");
    put("src/core/messages.hpp", "#include \"machine/io.hpp\"\n");
    put("src/ui/menus.hpp", "#include \"core/messages.hpp\"\n#include <algorithm>\n");
    put("src/ui/menus.cpp", "#include \"ui/menus.hpp\"\n");
    put("src/shell/main_loop.hpp", "#include \"ui/menus.hpp\"\n");
    put("src/host/sdl/sdl_host.hpp", "#include <SDL.h>\n#include \"machine/machine.hpp\"\n");
    put("src/host/main.cpp", "#include \"host/sdl/sdl_host.hpp\"\n#include \"shell/main_loop.hpp\"\n");
    put("tools/convert.cpp", "#include \"shell/main_loop.hpp\"\n#include \"machine/machine.hpp\"\n");
    put("tools/parts/part.hpp", "#include \"machine/machine.hpp\"\n");
    put("tools/parts/part.cpp", "#include \"parts/part.hpp\"\n#include \"shell/main_loop.hpp\"\n");
  }
  void TearDown() override { fs::remove_all(root_); }
  void put(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }
  void add_line(const std::string& path, const std::string& line) {
    std::ofstream(root_ / path, std::ios::app) << line << "\n";
  }
  static Layers small_layers() {
    std::istringstream text(
        "set std algorithm cstdint vector\nset sdl SDL.h\n"
        "layer machine machine headers std\ndoors machine machine/io.hpp\n"
        "program core\nprogram ui\nprogram shell\n"
        "layer host host/sdl uses machine headers std sdl\n"
        "layer entry host uses host shell headers std\n"
        "layer tools tools uses host shell headers std\n");
    return parse_layers(text);
  }
  fs::path root_;
};

TEST_P(WrongWayInclude, IsFoundAlone) {
  Layers layers = small_layers();
  ASSERT_TRUE(layers.errors.empty()) << joined(layers.errors);
  ASSERT_TRUE(TreeChecker(layers, root_).check().empty()) << joined(TreeChecker(layers, root_).check());
  const auto& [file, line] = GetParam();
  if (line.empty()) {
    put(file, "#include \"machine/io.hpp\"\n");
  } else {
    add_line(file, line);
  }
  EXPECT_FALSE(TreeChecker(layers, root_).check().empty()) << file << ": " << line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WrongWayInclude,
    ::testing::Values(
        std::make_pair("src/ui/menus.cpp", "#include \"../shell/main_loop.hpp\""),  // relative, upward
        std::make_pair("src/ui/menus.cpp", "#include \"shell/main_loop.hpp\""),     // upward
        std::make_pair("src/ui/menus.cpp", "#include <SDL.h>"),                     // a host library
        std::make_pair("src/ui/menus.cpp", "#include \"host/sdl/sdl_host.hpp\""),   // a host header
        std::make_pair("src/host/sdl/sdl_host.hpp", "#include \"ui/menus.hpp\""),  // the program, from a host
        std::make_pair("src/newfolder/thing.cpp", ""),                             // a folder in no layer
        std::make_pair("src/ui/menus.cpp", "#include \"newfolder/thing.hpp\""),    // a header in no layer
        std::make_pair("src/core/messages.hpp", "#include \"machine/machine.hpp\""),  // a device, not a door
        std::make_pair("src/machine/io.hpp", "#include \"core/messages.hpp\""),       // the machine, upward
        std::make_pair("tools/convert.cpp", "#include \"../src/host/../ui/missing.hpp\""),
        std::make_pair("src/ui/menus.hpp", "#include <filesystem>"),          // not in the layer's set
        std::make_pair("src/ui/menus.cpp", "#include \"parts/part.hpp\"")));  // the tools' parts

// A device takes the parts it is wired to (the clock, a line, the jacks, the memory map), not
// the whole machine: only the machine itself, the service calls that reach the current one
// and the host's frame composer include it.
TEST(ProgramLayout, DevicesDoNotIncludeTheMachine) {
  const std::set<std::string> may = {"machine.hpp", "machine.cpp",      "io.cpp",    "bios.cpp",
                                     "int21.cpp",   "int33.cpp",        "int67.cpp", "intd9.cpp",
                                     "vram.cpp",    "display_frame.cpp"};
  int devices = 0;
  for (const auto& entry : fs::directory_iterator(repository() / "src" / "machine")) {
    std::string name = entry.path().filename().string();
    if (may.count(name)) continue;
    ++devices;
    std::ifstream in(entry.path());
    std::string line, included;
    char bracket = 0;
    while (std::getline(in, line))
      EXPECT_FALSE(parse_include(line, &bracket, &included) && included == "machine/machine.hpp") << name;
  }
  EXPECT_GT(devices, 30);
}

}  // namespace
