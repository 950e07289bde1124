// The user's files are kept: the first save rewrites a file in the format it was read in and
// under its own host name, a name on the command line opens the file it names, and track
// files belong to one run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <filesystem>

#include "e2e/editor_run.hpp"
#include "e2e/editor_script.hpp"
#include "support/file_bytes.hpp"
#include "support/scratch_folder.hpp"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// S, then 保存開始 and RETURN in its question: the save a user makes without a second look.
const std::string kSaveAsIs = key("S") + click(action_button()) + key("RETURN");
// The selector's name field typed with `name`, then the action button and RETURN.
std::string name_and_go(const std::string& name) {
  return click(name_field()) + type(name) + key("RETURN") + click(action_button()) + key("RETURN");
}

class KeptFilesTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    ASSERT_FALSE(outside_.path().empty());
  }
  // A folder beside the start directory, which no save may reach.
  const fs::path& outside() const { return outside_.path(); }
  // The folder name a run of process `pid` on this host keeps its track files in.
  static std::string run_folder_name(long pid) {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    std::string tag;
    for (const char* p = name; *p; ++p) tag += std::isalnum(uint8_t(*p)) ? *p : '_';
    return ".quivar-run-" + (tag.empty() ? std::string("host") : tag) + "-" + std::to_string(pid) + "-abcdef";
  }
  std::vector<std::string> names_in_dir() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  quivar_test::ScratchFolder outside_{"quivar-outside"};
};

// ---- The first save writes the type that was loaded

TEST_F(KeptFilesTest, SavingAStartUpFileRewritesItInItsOwnFormat) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"TAKE1.WAV", quivar_test::wave_bytes(2, 16, 22050, quivar_test::pattern_bytes_of(4000, 1))},
      {"TAKE2.WAV", quivar_test::wave_bytes(1, 8, 16540, quivar_test::pattern_bytes_of(999, 2))},
      {"TAKE3.PC8", quivar_test::pattern_bytes_of(1000, 3)},
      {"TAKE4.PHL", quivar_test::pattern_bytes_of(2000, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(c.name, c.bytes);
    RunResult r = run(kSaveAsIs + kQuit, {c.name});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(read_file(c.name), c.bytes) << "the same bytes, not a VX document";
  }
}

TEST_F(KeptFilesTest, ABankLoadedInTheSelectorIsSavedAsAVxDocument) {
  write_file("T.WAV", quivar_test::wave_bytes(1, 8, 16540, quivar_test::pattern_bytes_of(2000, 5)));
  ASSERT_EQ(convert({"T.WAV", "BANK.PVI"}), 0);
  std::optional<std::string> bank = read_file("BANK.PVI");
  ASSERT_TRUE(bank);
  // 読み込み with the type .PVI: the bank becomes the document UNTITLED.VX, and the first
  // save writes a VX document under that name, not PVI bytes.
  RunResult r = run(key("L") + click(type_button(kTypePvi)) + name_and_go("bank") + kSaveAsIs + kQuit);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(read_file("BANK.PVI"), bank);
  std::optional<std::string> vx = read_file("UNTITLED.VX");
  ASSERT_TRUE(vx);
  EXPECT_EQ(vx->substr(0, 3), "VX!");
}

TEST_F(KeptFilesTest, ALoadedBankIsSavedAsTheVxDocumentItBecame) {
  write_file("T.WAV", quivar_test::wave_bytes(1, 8, 16540, quivar_test::pattern_bytes_of(3000, 6)));
  ASSERT_EQ(convert({"T.WAV", "BANK.PVI"}), 0);
  std::optional<std::string> bank = read_file("BANK.PVI");
  ASSERT_TRUE(bank);
  RunResult r = run(kSaveAsIs + kQuit, {"BANK.PVI"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(read_file("BANK.PVI"), bank) << "the bank is left alone";
  std::optional<std::string> vx = read_file("UNTITLED.VX");
  ASSERT_TRUE(vx) << "its document is saved under the name it was given";
  EXPECT_EQ(vx->substr(0, 3), "VX!");
}

// ---- A save keeps the host name of the file it replaces

TEST_F(KeptFilesTest, ASaveKeepsTheHostNameHoweverTheFileWasNamed) {
  const std::string wave = quivar_test::wave_bytes(1, 16, 22050, quivar_test::pattern_bytes_of(800, 7));
  struct Case {
    const char* what;
    std::string word;
  };
  const Case cases[] = {
      {"whole long name", "Important Take.wav"},
      {"its alias", "IMPORT~1.WAV"},
      {"absolute path", (dir() / "Important Take.wav").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file("Important Take.wav", wave);
    RunResult r = run(kSaveAsIs + kQuit, {c.word});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Important Take.wav"});
    EXPECT_EQ(read_file("Important Take.wav"), wave);
  }
}

// ---- Typed names

// The file field typed with `name` and the type button `type` (0 VX .. 4 WAV), then the action
// button and RETURN.
std::string typed(const char* command_key, int type, const char* name) {
  return key(command_key) + save_as(type, name);
}

TEST_F(KeptFilesTest, ATypedNameWithABlankIsSavedAndLoadedUnderThatName) {
  const std::string wave = quivar_test::wave_bytes(1, 8, 16540, quivar_test::pattern_bytes_of(500, 10));
  write_file("T.WAV", wave);
  RunResult saved = run(typed("S", 0, "my take") + kQuit, {"T.WAV"});
  ASSERT_EQ(saved.status, 0) << saved.err << saved.out;
  ASSERT_TRUE(fs::exists(dir() / "MY TAKE.VX")) << "the type label's blank is no part of the name";
  RunResult loaded = run(typed("L", 0, "my take") + typed("S", 4, "back") + kQuit);
  ASSERT_EQ(loaded.status, 0) << loaded.err << loaded.out;
  EXPECT_EQ(read_file("BACK.WAV"), wave) << "the document was found again";
}

TEST_F(KeptFilesTest, UpperCasingLeavesDoubleByteCharactersAlone) {
  const std::string wave = quivar_test::wave_bytes(1, 8, 16540, quivar_test::pattern_bytes_of(300, 11));
  write_file("T.WAV", wave);
  // プ's second byte is a "v": upper-cased it would be シ, and this file would be overwritten.
  // (The script and the host's names are UTF-8.)
  write_file(utf8(u8"サンシル.WAV"), "another file");
  RunResult r = run(typed("S", 4, utf8(u8"サンプル").c_str()) + kQuit, {"T.WAV"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(read_file(utf8(u8"サンプル.WAV")), wave);
  EXPECT_EQ(read_file(utf8(u8"サンシル.WAV")), "another file");
}

// ---- Track files belong to one run

TEST_F(KeptFilesTest, TrackFilesReachNoOtherRunNoUserFileAndNoLink) {
  write_file("A.WAV", quivar_test::wave_bytes(1, 8, 16540, std::string(3000, '\x70')));
  write_file("B.WAV", quivar_test::wave_bytes(1, 8, 16540, std::string(5000, '\x10')));
  ASSERT_EQ(convert({"A.WAV", "B.WAV", "SONG.VX"}), 0);
  // A user's file under a track file's name, a link planted under another, and a second
  // editor's tracks (this test's own process stands for it: it is running).
  write_file("~ZQ~0000.TMP", "the user's own file");
  write_file((outside() / "target").string(), "outside the drive");
  fs::create_symlink(outside() / "target", dir() / "~ZQ~0001.TMP");
  const std::string other = run_folder_name(::getpid());
  fs::create_directory(dir() / other);
  write_file(other + "/~ZQ~0000.TMP", "another editor's track");
  const std::vector<std::string> before = names_in_dir();

  // Track 2 current, a track added (both stored), then the document saved as DOC.VX.
  RunResult r =
      run(click(track_cell(1)) + command("システム", "TRK追加") + key("S") + name_and_go("doc") + kQuit,
          {"SONG.VX"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(read_file("~ZQ~0000.TMP"), "the user's own file");
  EXPECT_EQ(read_file((outside() / "target").string()), "outside the drive");
  EXPECT_EQ(read_file(other + "/~ZQ~0000.TMP"), "another editor's track");
  std::vector<std::string> after = names_in_dir();
  after.erase(std::remove(after.begin(), after.end(), "DOC.VX"), after.end());
  EXPECT_EQ(after, before) << "nothing left behind, nothing taken away";
  std::optional<std::string> doc = read_file("DOC.VX");
  ASSERT_TRUE(doc);
  EXPECT_NE(doc->find(std::string(3000, '\xF0') + std::string(5000, '\x90') + std::string(16384, '\0')),
            std::string::npos)
      << "the document's own three tracks (WAVE bytes are unsigned, the editor's signed)";
}

TEST_F(KeptFilesTest, TheFolderOfARunThatDiedIsClearedAtTheNextStart) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);  // a run that ended without cleaning up
  const std::string dead = run_folder_name(child);
  fs::create_directory(dir() / dead);
  write_file(dead + "/~ZQ~0000.TMP", std::string(100, '\x55'));
  write_file("T.WAV", quivar_test::wave_bytes(1, 8, 16540, std::string(200, '\x01')));
  RunResult r = run(command("システム", "TRK追加") + kQuit, {"T.WAV"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_FALSE(fs::exists(dir() / dead));
  EXPECT_TRUE(track_files_left().empty());
}

TEST_F(KeptFilesTest, ASaveNeverReachesOutsideItsDriveThroughALink) {
  const std::string wave = quivar_test::wave_bytes(1, 8, 16540, quivar_test::pattern_bytes_of(400, 12));
  write_file("T.WAV", wave);
  // A link that leads nowhere yet under the save temporary's name, a linked folder, and a
  // linked file.
  fs::create_symlink(outside() / "made-through-a-link", dir() / "~ZQ~SAVE.TMP");
  fs::create_directory(outside() / "folder");
  fs::create_directory_symlink(outside() / "folder", dir() / "LINKED");
  write_file((outside() / "target.wav").string(), "outside the drive");
  fs::create_symlink(outside() / "target.wav", dir() / "LINK.WAV");

  // T.WAV saved as it is, then into the linked folder and over the linked file: ESC at each
  // disk-error prompt, and the error box closed by a click on it.
  auto refused = [](const char* name) {
    return key("S") + name_and_go(name) + key("ESC") + click(ok_button());
  };
  RunResult r = run(kSaveAsIs + refused("linked/x") + refused("link") + kQuit, {"T.WAV"});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(read_file("T.WAV"), wave) << "saved under another temporary";
  EXPECT_FALSE(fs::exists(outside() / "made-through-a-link"));
  EXPECT_TRUE(fs::is_empty(outside() / "folder"));
  EXPECT_EQ(read_file((outside() / "target.wav").string()), "outside the drive");
  EXPECT_TRUE(fs::is_symlink(dir() / "LINK.WAV"));
}

// ---- A name on the command line opens the file the user means

TEST_F(KeptFilesTest, ANameAboveTheStartDirectoryOpensThatFileOrIsRefused) {
  fs::create_directories(dir() / "sub");
  const std::string above = quivar_test::wave_bytes(1, 8, 16540, quivar_test::pattern_bytes_of(20, 8));
  const std::string below = quivar_test::wave_bytes(1, 8, 16540, quivar_test::pattern_bytes_of(10, 9));
  write_file("TAKE1.WAV", above);
  write_file("sub/TAKE1.WAV", below);
  const std::map<std::string, std::string> in_sub = {{"PC98_DRIVE_A", (dir() / "sub").string()}};
  // Loaded, then saved as it is and once more under a new name typed into A:.
  RunResult r = run(kSaveAsIs + key("S") + name_and_go("copy") + kQuit, {"../TAKE1.WAV"}, in_sub);
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_EQ(read_file("TAKE1.WAV"), above);
  EXPECT_EQ(read_file("sub/TAKE1.WAV"), below) << "the file of the same name in A: is not touched";
  EXPECT_EQ(read_file("sub/COPY.WAV"), above) << "what was loaded is the file above";

  RunResult refused = run("", {"../nowhere/TAKE1.WAV"}, in_sub);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("../nowhere/TAKE1.WAV: no such directory"), std::string::npos) << refused.err;
  EXPECT_EQ(read_file("sub/TAKE1.WAV"), below);
}

}  // namespace
}  // namespace e2e
