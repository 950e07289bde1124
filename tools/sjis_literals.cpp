// The program's narrow literals are Shift-JIS in the binary, while its sources are UTF-8.
// GCC converts them itself (-fexec-charset=CP932); clang and em++ cannot, so this tool, put
// in front of the compiler as its launcher, writes the non-ASCII characters of narrow string
// and character literals (and their \u escapes) as \x escapes of their CP932 bytes into a
// copy of the source, and compiles the copy in its place. Wide, u8, u and U literals,
// comments and everything else stay as written. The copy lies next to the object under the
// source's own name, and the copy's directory is mapped back onto the source's, so the
// object (__FILE__, debug information) is the one the source itself would give.
//
//   quivar-sjis-literals COMPILER ARGS...    compile, rewriting the -c source if it needs it
//   quivar-sjis-literals --rewrite IN OUT    only rewrite IN into OUT
//   quivar-sjis-literals --needs IN          status 0 when IN has literals to rewrite, else 1
//
// A literal it cannot rewrite faithfully (a raw string with a non-ASCII character, a
// character with no CP932 code) stops the build with the file and line.
#include <iconv.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "iconv_whole.hpp"
#include "machine/utf8.hpp"

namespace {

struct Failure {
  std::string message;
};

class Rewriter {
 public:
  Rewriter(std::string path, const std::string& text) : path_(std::move(path)), in_(text) {
    cd_ = iconv_open("CP932", "UTF-8");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure is (iconv_t)-1
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw Failure{"the C library has no CP932 converter"};
  }
  ~Rewriter() { iconv_close(cd_); }
  Rewriter(const Rewriter&) = delete;
  Rewriter& operator=(const Rewriter&) = delete;

  // The rewritten text; `changed` tells whether any literal needed it.
  std::string run(bool* changed) {
    while (i_ < in_.size()) step();
    *changed = changed_;
    return out_;
  }

 private:
  static bool ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
  char at(size_t k) const { return k < in_.size() ? in_[k] : '\0'; }
  [[noreturn]] void fail(const std::string& why) const {
    int line = 1;
    for (size_t k = 0; k < i_ && k < in_.size(); ++k) line += in_[k] == '\n';
    throw Failure{path_ + ":" + std::to_string(line) + ": " + why};
  }

  void copy(size_t n) {
    out_.append(in_, i_, n);
    i_ += n;
  }

  void step() {
    const char c = in_[i_];
    if (c == '/' && at(i_ + 1) == '/') {
      size_t end = in_.find('\n', i_);
      copy((end == std::string::npos ? in_.size() : end) - i_);
    } else if (c == '/' && at(i_ + 1) == '*') {
      size_t end = in_.find("*/", i_ + 2);
      if (end == std::string::npos) fail("unterminated comment");
      copy(end + 2 - i_);
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && std::isdigit(static_cast<unsigned char>(at(i_ + 1))))) {
      // A number, with its digit separators (1'000) and exponent signs.
      size_t k = i_ + 1;
      while (k < in_.size()) {
        char d = in_[k];
        // NOLINTNEXTLINE(bugprone-branch-clone): a digit part and an exponent's sign, two rules
        if (ident(d) || d == '.' || (d == '\'' && ident(at(k + 1)))) {
          ++k;
        } else if ((d == '+' || d == '-') && std::strchr("eEpP", in_[k - 1])) {
          ++k;
        } else {
          break;
        }
      }
      copy(k - i_);
    } else if (ident(c)) {
      size_t k = i_;
      while (k < in_.size() && ident(in_[k])) ++k;
      const std::string word = in_.substr(i_, k - i_);
      const char next = at(k);
      if (next == '"' && (word == "R" || word == "u8R" || word == "uR" || word == "UR" || word == "LR")) {
        copy(k - i_);
        raw(word == "R");
      } else if ((next == '"' || next == '\'') &&
                 (word == "u8" || word == "u" || word == "U" || word == "L")) {
        copy(k - i_);
        literal(false);
      } else {
        copy(k - i_);
      }
    } else if (c == '"' || c == '\'') {
      literal(true);
    } else {
      copy(1);
    }
  }

  // A raw string: copied; a narrow one must be ASCII, since it can hold no escape.
  void raw(bool narrow) {
    size_t open = in_.find('(', i_);
    if (open == std::string::npos) fail("malformed raw string");
    // Appended piece by piece: GCC 12 at -O3 misreads ")" + string as overlapping copies.
    std::string close(1, ')');
    close.append(in_, i_ + 1, open - i_ - 1).push_back('"');
    size_t end = in_.find(close, open);
    if (end == std::string::npos) fail("unterminated raw string");
    end += close.size();
    if (narrow)
      for (size_t k = i_; k < end; ++k)
        if (static_cast<unsigned char>(in_[k]) >= 0x80) fail("a raw string with a non-ASCII character");
    copy(end - i_);
  }

  // A string or character literal from its opening quote; a narrow one gets its non-ASCII
  // characters and \u escapes as CP932 \x escapes.
  void literal(bool narrow) {
    const char quote = in_[i_];
    copy(1);
    bool after_hex = false;  // the last thing written is a \x escape
    while (true) {
      if (i_ >= in_.size() || in_[i_] == '\n') fail("unterminated literal");
      const char c = in_[i_];
      if (c == quote) {
        copy(1);
        return;
      }
      std::string character;  // UTF-8 of one character to convert, if any
      if (c == '\\') {
        const char e = at(i_ + 1);
        if (narrow && (e == 'u' || e == 'U')) {
          const size_t digits = e == 'u' ? 4 : 8;
          unsigned long cp = std::stoul(in_.substr(i_ + 2, digits), nullptr, 16);
          character = pc98::utf8_of(uint32_t(cp));
          i_ += 2 + digits;
        } else {
          // Any other escape as it stands: \x.. and octal escapes run on over what follows.
          size_t k = i_ + 2;
          if (e == 'x')
            while (std::isxdigit(static_cast<unsigned char>(at(k)))) ++k;
          copy(k - i_);
          after_hex = false;
          continue;
        }
      } else if (narrow && static_cast<unsigned char>(c) >= 0x80) {
        size_t k = i_ + 1;
        while (k < in_.size() && (static_cast<unsigned char>(in_[k]) & 0xC0) == 0x80) ++k;
        character = in_.substr(i_, k - i_);
        i_ = k;
      } else {
        if (after_hex && std::isxdigit(static_cast<unsigned char>(c))) {
          // A hex digit after a \x escape would join it: end the string and start another.
          if (quote != '"') fail("a character literal with a non-ASCII character before a hex digit");
          out_ += "\" \"";
        }
        copy(1);
        after_hex = false;
        continue;
      }
      for (unsigned char b : cp932(character)) {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", b);
        out_ += hex;
      }
      after_hex = true;
      changed_ = true;
    }
  }

  std::string cp932(const std::string& utf8) const {
    std::optional<std::string> bytes = quivar_tools::iconv_whole(cd_, utf8);
    if (!bytes) fail("a character with no Shift-JIS code: " + utf8);
    return *bytes;
  }

  std::string path_;
  const std::string& in_;
  std::string out_;
  size_t i_ = 0;
  bool changed_ = false;
  iconv_t cd_;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{path + ": cannot be read"};
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw Failure{path + ": cannot be written"};
}

bool is_source(const std::string& arg) {
  for (const char* ext : {".cpp", ".cc", ".cxx", ".c"})
    if (arg.size() > std::strlen(ext) &&
        arg.compare(arg.size() - std::strlen(ext), std::string::npos, ext) == 0)
      return true;
  return false;
}

int compile(std::vector<std::string> args) {
  namespace fs = std::filesystem;
  size_t source = 0, object = 0;
  for (size_t k = 1; k + 1 < args.size(); ++k) {
    if (args[k] == "-c" && is_source(args[k + 1])) source = k + 1;
    if (args[k] == "-o") object = k + 1;
  }
  if (source != 0 && object != 0) {
    const fs::path original = fs::absolute(args[source]);
    const std::string text = read_file(original.string());
    bool changed = false;
    Rewriter rewriter(original.string(), text);
    std::string rewritten = rewriter.run(&changed);
    if (changed) {
      const fs::path dir = fs::absolute(args[object] + ".literals");
      fs::create_directories(dir);
      const fs::path copy = dir / original.filename();
      // Diagnostics, __FILE__ and line information name the source itself.
      std::string quoted;
      for (char ch : original.string()) {
        if (ch == '\\' || ch == '"') quoted += '\\';
        quoted += ch;
      }
      write_file(copy.string(), "#line 1 \"" + quoted + "\"\n" + rewritten);
      args[source] = copy.string();
      args.insert(args.begin() + long(source) - 1,
                  {"-iquote", original.parent_path().string(),
                   "-ffile-prefix-map=" + dir.string() + "=" + original.parent_path().string()});
    }
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  std::perror(argv[0]);
  return 127;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--rewrite") {
      const std::string text = read_file(argv[2]);
      bool changed = false;
      Rewriter rewriter(argv[2], text);
      write_file(argv[3], rewriter.run(&changed));
      return 0;
    }
    if (argc == 3 && std::string(argv[1]) == "--needs") {
      const std::string text = read_file(argv[2]);
      bool changed = false;
      Rewriter(argv[2], text).run(&changed);
      return changed ? 0 : 1;
    }
    if (argc < 2) {
      std::fprintf(stderr, "usage: quivar-sjis-literals COMPILER ARGS... | --rewrite IN OUT | --needs IN\n");
      return 2;
    }
    return compile(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const Failure& f) {
    std::fprintf(stderr, "quivar-sjis-literals: %s\n", f.message.c_str());
    return 1;
  }
}
