/*
 * Turns script text into a flat list of commands or a single error. parse_script and read_script
 * differ only in the byte source they hand to Parser::run, which pulls lines through next_line and
 * gives each to parse_line; that picks a branch by the first word and appends commands to result_.
 * A filled result_.error is the stop signal: the loop ends at the first bad line and the commands
 * gathered so far are discarded. line_ and text_ must describe the current line before command()
 * or fail() runs, since both copy them.
 */
#include "host/headless/script.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/common/keymap.hpp"
#include "machine/sjis.hpp"

namespace pc98 {

namespace {

// One day, 86400000 ms. The error message for `wait` spells this number out, so the two change
// together.
constexpr uint64_t kMaxWaitMs = 24ull * 3600 * 1000;
// No script line needs more; a file that is no script is refused without reading it whole.
constexpr size_t kMaxLineBytes = 65536;

// The next line without its end, at most kMaxLineBytes + 1 of it; false at the end of input.
// NextChar gives a byte or EOF. (No streams: they bring the whole locale library into the
// browser's build.)
template <class NextChar>
bool next_line(NextChar& next, std::string* line) {
  line->clear();
  int c = next();
  // Only an EOF in first place ends the input: a last line without '\n' is still returned, and
  // "a\n" gives "a" and no empty line after it.
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = next()) {
    // Tested before the push, so the line can reach 65537 bytes, one over the limit; that extra
    // byte is how run() tells a line too long from one that just fits.
    if (line->size() > kMaxLineBytes) break;  // the caller refuses it
    line->push_back(char(c));
  }
  return true;
}

// The words between blanks (those of the C locale's isspace).
std::vector<std::string> words_of(const std::string& text) {
  constexpr const char* kBlanks = " \t\n\v\f\r";
  std::vector<std::string> words;
  for (size_t at = text.find_first_not_of(kBlanks); at != std::string::npos;) {
    size_t end = text.find_first_of(kBlanks, at);
    words.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? end : text.find_first_not_of(kBlanks, end);
  }
  return words;
}

// Removes a trailing comment: a # at the start or after a blank.
std::string without_comment(const std::string& line) {
  // A # inside a word stays: "shot a#1.png" is kept whole, while "shot a.png #x" loses "#x".
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

// Takes a whole decimal word within lo..hi, both included; "12x" fails because strtol stops at the
// x. errno is cleared first since strtol sets it on overflow but does not reset it. *out is
// written only on success.
bool parse_int(const std::string& s, long lo, long hi, long* out) {
  if (s.empty() || s[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  long v = std::strtol(s.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || end == s.c_str() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool parse_button(const std::string& s, MouseButton* b) {
  if (s == "left")
    *b = MouseButton::left;
  else if (s == "right")
    *b = MouseButton::right;
  else
    return false;
  return true;
}

class Parser {
 public:
  template <class NextChar>
  ScriptParse run(NextChar next) {
    std::string raw;
    while (result_.error.empty() && next_line(next, &raw)) {
      ++line_;
      if (raw.size() > kMaxLineBytes) {
        result_.error =
            "line " + std::to_string(line_) + ": longer than " + std::to_string(kMaxLineBytes) + " bytes";
        break;
      }
      // Lines may end in CRLF. Without this the '\r' would become part of the text of a `type`
      // command.
      if (!raw.empty() && raw.back() == '\r') raw.pop_back();
      parse_line(raw);
    }
    if (!result_.error.empty()) result_.commands.clear();
    return result_;
  }

 private:
  void fail(const std::string& why) {
    if (result_.error.empty())
      result_.error = "line " + std::to_string(line_) + ": " + why + " (" + text_ + ")";
  }
  ScriptCommand command(ScriptOp op) {
    ScriptCommand c;
    c.op = op;
    c.line = line_;
    c.text = text_;
    return c;
  }
  // Reads w[at] and w[at + 1] unchecked, so the caller tests the arity first. On failure *c is
  // unchanged and the error is already set.
  bool position(const std::vector<std::string>& w, size_t at, ScriptCommand* c) {
    long x, y;
    if (!parse_int(w[at], 0, 639, &x) || !parse_int(w[at + 1], 0, 399, &y)) {
      fail("X must be 0..639 and Y 0..399");
      return false;
    }
    c->x = int(x);
    c->y = int(y);
    return true;
  }

  void parse_line(const std::string& raw) {
    size_t start = raw.find_first_not_of(" \t");
    if (start == std::string::npos || raw[start] == '#') return;
    text_ = raw.substr(start);
    size_t name_end = text_.find_first_of(" \t");
    std::string name = text_.substr(0, name_end);
    // Handled before comments are cut and words split, so # and repeated blanks survive: "type  a
    // #1" with two blanks after the name types " a #1".
    if (name == "type") {
      // The text is the rest of the line after one blank, as written.
      std::string utf8 = name_end == std::string::npos ? "" : text_.substr(name_end + 1);
      std::optional<std::string> sjis = utf8_to_sjis(utf8);
      if (!sjis) return fail("the text has a character with no Shift-JIS code");
      if (sjis->empty()) return fail("type needs a text");
      ScriptCommand c = command(ScriptOp::type);
      c.bytes = *sjis;
      result_.commands.push_back(c);
      return;
    }
    std::vector<std::string> w = words_of(without_comment(text_));
    // Called only once the name has matched, so w holds at least that word and w.size() - 1 cannot
    // wrap below zero.
    auto arity = [&](size_t lo, size_t hi) {
      if (w.size() - 1 < lo || w.size() - 1 > hi) {
        fail(name + ": expected " +
             (lo == hi ? std::to_string(lo) : std::to_string(lo) + " or " + std::to_string(hi)) +
             " arguments");
        return false;
      }
      return true;
    };
    if (name == "move") {
      if (!arity(2, 2)) return;
      ScriptCommand c = command(ScriptOp::move);
      if (position(w, 1, &c)) result_.commands.push_back(c);
    } else if (name == "down" || name == "up") {
      if (!arity(1, 1)) return;
      ScriptCommand c = command(name == "down" ? ScriptOp::down : ScriptOp::up);
      if (!parse_button(w[1], &c.button)) return fail("the button is left or right");
      result_.commands.push_back(c);
    } else if (name == "click") {
      if (!arity(2, 3)) return;
      // Nothing is appended until position and button are both valid. "click 10 20 right" becomes
      // move to 10, 20, then down and up with the right button, all with the same line and text.
      ScriptCommand move = command(ScriptOp::move);
      if (!position(w, 1, &move)) return;
      MouseButton b = MouseButton::left;
      if (w.size() == 4 && !parse_button(w[3], &b)) return fail("the button is left or right");
      ScriptCommand down = command(ScriptOp::down), up = command(ScriptOp::up);
      down.button = up.button = b;
      result_.commands.push_back(move);
      result_.commands.push_back(down);
      result_.commands.push_back(up);
    } else if (name == "key") {
      if (!arity(1, 1)) return;
      parse_key(w[1]);
    } else if (name == "wait") {
      if (!arity(1, 1)) return;
      long ms;
      if (!parse_int(w[1], 0, long(kMaxWaitMs), &ms)) return fail("wait takes milliseconds, 0 to 86400000");
      ScriptCommand c = command(ScriptOp::wait);
      c.wait_ms = uint64_t(ms);
      result_.commands.push_back(c);
    } else if (name == "shot" || name == "dump" || name == "audio") {
      if (!arity(1, 1)) return;
      ScriptCommand c = command(name == "shot"   ? ScriptOp::shot
                                : name == "dump" ? ScriptOp::dump
                                                 : ScriptOp::audio);
      // The path is one word, so a file name with a blank in it fails the arity test.
      c.path = w[1];
      result_.commands.push_back(c);
    } else {
      fail("unknown command " + name);
    }
  }

  void parse_key(const std::string& key_text) {
    ScriptCommand c = command(ScriptOp::key);
    std::string rest = key_text;
    // Peels modifiers off the front, but leaves a '+' that ends the text: "shift++" sets shift and
    // looks up "+" as the key.
    for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
      std::string modifier = rest.substr(0, plus);
      // The cast matters: tolower is undefined for negative values, which a plain char above 0x7F
      // can have.
      for (char& ch : modifier) ch = char(std::tolower(static_cast<unsigned char>(ch)));
      if (modifier == "shift")
        c.shift = true;
      else if (modifier == "ctrl")
        c.ctrl = true;
      else if (modifier == "grph")
        c.grph = true;
      else
        return fail("the modifiers are shift+, ctrl+ and grph+");
      rest = rest.substr(plus + 1);
    }
    std::optional<Pc98Key> k = key_by_name(rest);
    if (!k) return fail("unknown key " + rest);
    c.key_code = k->code;
    // Computed after the loop, because the character depends on the full set of modifiers.
    c.key_character = key_character(*k, c.shift, c.ctrl, c.grph);
    result_.commands.push_back(c);
  }

  ScriptParse result_;
  int line_ = 0;
  std::string text_;
};

}  // namespace

ScriptParse parse_script(const std::string& source) {
  size_t at = 0;
  // Going through uint8_t keeps a 0xFF byte at 255; as a signed char it would be -1 and pass for
  // EOF.
  return Parser().run([&] { return at < source.size() ? int(uint8_t(source[at++])) : EOF; });
}

ScriptParse read_script(const std::string& path) {
  // Closes the file on every return; unique_ptr does not call fclose when fopen gave null.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!in) {
    ScriptParse p;
    p.error = path + ": " + std::strerror(errno);
    return p;
  }
  return Parser().run([&] { return std::getc(in.get()); });
}

}  // namespace pc98
