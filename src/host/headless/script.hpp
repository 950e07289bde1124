// The headless host's input: a line-based script, one command a line; a line whose first
// non-blank character is # is a comment, and so is a # after a blank in any command but
// `type`, whose text runs to the end of the line. A line is at most 65536 bytes.
//
//   move X Y                 the pointer to X, Y (0..639, 0..399)
//   down left|right          up left|right
//   click X Y [left|right]   move, press, release (left by default)
//   key [shift+|ctrl+|grph+]...NAME   ESC RETURN BS INS DEL LEFT RIGHT UP DOWN ROLLUP
//                            ROLLDOWN TAB SPACE or a letter
//   type TEXT                UTF-8, typed as Shift-JIS bytes
//   wait MS                  virtual milliseconds pass
//   shot FILE.png            the composed screen, 640 x 400
//   dump FILE                640 x 400 bytes of colour indices, graphics only
//   audio FILE.wav           what the speaker played since the last audio
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pc98 {

enum class ScriptOp : uint8_t { move, down, up, key, type, wait, shot, dump, audio };
enum class MouseButton : uint8_t { left, right };

struct ScriptCommand {
  ScriptOp op = ScriptOp::wait;
  int line = 0;
  int x = 0, y = 0;                         // move
  MouseButton button = MouseButton::left;   // down, up
  uint8_t key_code = 0, key_character = 0;  // key
  bool shift = false, ctrl = false, grph = false;
  std::string bytes;     // type: Shift-JIS
  uint64_t wait_ms = 0;  // wait
  std::string path;      // shot, dump, audio
  std::string text;      // the line as written, for messages
};

struct ScriptParse {
  std::vector<ScriptCommand> commands;  // a click is three: move, down, up
  std::string error;                    // "line N: ..." for the first bad line
};

ScriptParse parse_script(const std::string& source);
// Reads and parses a file; an unreadable file is an error too.
ScriptParse read_script(const std::string& path);

}  // namespace pc98
