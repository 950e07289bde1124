// quivar-convert --help prints the manual page's summary: the same options, the same exit
// statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tools/convert_harness.hpp"

namespace {

using quivar_test::ConvertTest;

std::string rendered_manual() {
  std::filesystem::path page = quivar_test::build_tree() / "man" / "quivar-convert.1";
  EXPECT_TRUE(std::filesystem::exists(page)) << page;
  std::string command = "MANWIDTH=100 LC_ALL=C.UTF-8 man -l '" + page.string() + "' 2>&1";
  std::string text;
  if (std::FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
    ::pclose(p);
  }
  return text;
}

// The section of a rendered page from its heading to the next one.
std::string section(const std::string& page, const std::string& heading) {
  size_t from = page.find("\n" + heading + "\n");
  if (from == std::string::npos) return "";
  from += heading.size() + 2;
  size_t to = from;
  // Up to the next line that is neither blank nor indented.
  while ((to = page.find('\n', to)) != std::string::npos && to + 1 < page.size() &&
         (page[to + 1] == ' ' || page[to + 1] == '\n'))
    ++to;
  return page.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The options a text lists: the words that begin with "-" at the start of its indented
// lines ("--help, -h" gives both).
std::set<std::string> listed_options(const std::string& text, size_t indent) {
  std::set<std::string> options;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() <= indent || line.compare(0, indent, std::string(indent, ' ')) != 0 ||
        line[indent] != '-')
      continue;
    std::istringstream words(line.substr(indent));
    for (std::string word; words >> word;) {
      bool more = word.back() == ',';
      if (more) word.pop_back();
      if (word[0] != '-') break;
      options.insert(word);
      if (!more) break;
    }
  }
  return options;
}

TEST_F(ConvertTest, HelpIsTheManualPagesSummary) {
  ASSERT_EQ(run({"--help"}), 0);
  std::string help = out_;
  EXPECT_EQ(run({"-h"}), 0);
  EXPECT_EQ(out_, help);
  std::string page = rendered_manual();
  std::set<std::string> in_help = listed_options(help, 2);
  std::set<std::string> in_page = listed_options(section(page, "OPTIONS"), 7);
  EXPECT_EQ(in_help, in_page);
  EXPECT_TRUE(in_page.count("--mono-from") && in_page.count("--") && in_page.count("--rate")) << page;
  // Both give the three exit statuses.
  std::string statuses = section(page, "EXIT STATUS");
  for (const char* status : {"0", "1", "2"}) {
    EXPECT_NE(statuses.find("       " + std::string(status) + "  "), std::string::npos) << statuses;
  }
  EXPECT_NE(
      help.find("Exit status: 0 on success, 1 when a conversion is refused or fails, 2 on a usage error."),
      std::string::npos);
}

}  // namespace
