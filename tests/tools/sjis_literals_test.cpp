// The literal rewriter that lets compilers without -fexec-charset=CP932 build the program:
// what it rewrites, what it leaves, and what it refuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "support/host_files.hpp"
#include "support/utf8_text.hpp"

namespace {

// The sources here are compiled with Shift-JIS narrow literals; the rewriter reads UTF-8.
using quivar_test::utf8;

std::string read(const std::string& path) { return quivar_test::read_all(path); }

struct Rewrite {
  int status;
  std::string out, err;
};

Rewrite rewrite(const std::string& source) {
  // ctest runs each test as a process of its own, at the same time as the others.
  const std::string dir = ::testing::TempDir() + "quivar_" + std::to_string(getpid()) + "_";
  const std::string in = dir + "literals_in.cpp", out = dir + "literals_out.cpp", err = dir + "literals.err";
  std::ofstream(in, std::ios::binary) << source;
  std::remove(out.c_str());
  const std::string command =
      std::string(QUIVAR_SJIS_LITERALS_TOOL) + " --rewrite " + in + " " + out + " 2>" + err;
  int status = std::system(command.c_str());
  Rewrite r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read(out), read(err)};
  for (const std::string& path : {in, out, err}) std::remove(path.c_str());
  return r;
}

TEST(SjisLiterals, NarrowLiteralsGetTheirCp932BytesAsEscapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {utf8(u8"const char* s = \"あ\";"), "const char* s = \"\\x82\\xA0\";"},
      // A hex digit after an escape would join it: the string is split there.
      {utf8(u8"f(\"あA\");"), "f(\"\\x82\\xA0\" \"A\");"},
      {utf8(u8"f(\"あg\");"), "f(\"\\x82\\xA0g\");"},
      {utf8(u8"f(\"正常終了\");"), "f(\"\\x90\\xB3\\x8F\\xED\\x8F\\x49\\x97\\xB9\");"},
      {utf8(u8"char c = 'ｱ';"), "char c = '\\xB1';"},
      {"f(\"\\u3042\");", "f(\"\\x82\\xA0\");"},
      {utf8(u8"f(\"\\x41あ\", \"\\\\\" \"あ\");"), "f(\"\\x41\\x82\\xA0\", \"\\\\\" \"\\x82\\xA0\");"},
      {utf8(u8"f('\"', \"あ\");"), "f('\"', \"\\x82\\xA0\");"},
      // A digit separator is no character literal.
      {utf8(u8"int n = 1'000; f(\"あ\"); int m = 0x7FFF'FFFF;"),
       "int n = 1'000; f(\"\\x82\\xA0\"); int m = 0x7FFF'FFFF;"},
      // Other literals, comments and raw strings that are not narrow stay as written.
      {utf8(u8"f(u8\"あ\", L\"あ\", u\"あ\", U'あ', u8R\"x(あ)x\");"),
       utf8(u8"f(u8\"あ\", L\"あ\", u\"あ\", U'あ', u8R\"x(あ)x\");")},
      {utf8(u8"// \"あ\"\n/* 'あ' \"い\" */ int x;"), utf8(u8"// \"あ\"\n/* 'あ' \"い\" */ int x;")},
      {"f(R\"(\\ plain )\");", "f(R\"(\\ plain )\");"},
  };
  for (const Case& c : cases) {
    Rewrite r = rewrite(c.in);
    EXPECT_EQ(r.status, 0) << c.in << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.in;
  }
}

TEST(SjisLiterals, WhatCannotBeEscapedStopsTheBuildWithTheLine) {
  struct Case {
    std::string in, why;
  } cases[] = {
      {utf8(u8"int a;\nf(R\"(あ)\");"), ":2: a raw string with a non-ASCII character"},
      {utf8(u8"int a;\n\nf(\"😀\");"), ":3: a character with no Shift-JIS code"},
      {"f(\"open\n", ":1: unterminated literal"},
  };
  for (const Case& c : cases) {
    Rewrite r = rewrite(c.in);
    EXPECT_EQ(r.status, 1) << c.in;
    EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
  }
}

}  // namespace
