/*
 * Plays a script into the machine, driven by the program's own waits. Each call of idle first asks
 * in_progress whether the current command still holds the script; if so, a little virtual time
 * passes and nothing new starts. Otherwise the keys that command held are released and apply
 * carries out the next one. What must last from one call to the next, such as start times, text
 * still to type and buttons held, stays in the host's fields.
 */
#include "host/headless/headless_host.hpp"

#include <cstdio>

#include "host/common/keymap.hpp"
#include "host/common/png_file.hpp"
#include "host/common/pointer_feed.hpp"
#include "machine/display_frame.hpp"
#include "machine/keyboard.hpp"

namespace pc98 {

namespace {
constexpr uint64_t kIdleStepNs = 1'000'000;
constexpr uint64_t kNsPerMs = 1'000'000;
}  // namespace

void HeadlessHost::say(const std::string& text) {
  if (sink_)
    sink_(text);
  else
    std::fprintf(stderr, "quivar: %s\n", text.c_str());
}

void HeadlessHost::fail(Machine& m, const ScriptCommand& c, const std::string& why) {
  say("PC98_SCRIPT line " + std::to_string(c.line) + " (" + c.text + "): " + why);
  m.terminate(kScriptFailed);
}

// Asks for at most 1 ms a call, so that idle soon looks at its condition again: with 2.5 ms left
// the steps are 1, 1 and 0.5 ms. UINT64_MAX stands for no deadline.
void HeadlessHost::let_time_pass(Machine& m, uint64_t until_ns) {
  m.pass_time_until(std::min(until_ns, m.clock().now_ns() + kIdleStepNs));
}

void HeadlessHost::release_keys(Machine& m) {
  // Last pressed, first released: Shift, Ctrl, A come up as A, Ctrl, Shift.
  for (auto it = held_keys_.rbegin(); it != held_keys_.rend(); ++it) m.keyboard().release(*it);
  held_keys_.clear();
}

void HeadlessHost::feed_typed_bytes(Machine& m) {
  Keyboard& kb = m.keyboard();
  // Room is checked before each byte and typed_ keeps the place, so a full buffer leaves the rest
  // for the next call.
  while (typed_ < typing_.size() && kb.buffered() < Keyboard::kBufferWords) {
    uint8_t byte = uint8_t(typing_[typed_++]);
    std::optional<TypedKey> k = byte < 0x80 ? key_for_character(byte) : std::nullopt;
    if (k) {
      kb.press(k->code, byte);
      kb.release(k->code);
    } else {
      kb.type_byte(byte);  // a byte of a double-byte character, or a half-width kana
    }
  }
}

bool HeadlessHost::in_progress(Machine& m) {
  if (!current_) return false;
  uint64_t now = m.clock().now_ns();
  switch (current_->op) {
    case ScriptOp::wait:
      return now < wait_until_ns_;
    case ScriptOp::type: {
      // The wait that hands over the last bytes still belongs to the command.
      bool remaining = typed_ < typing_.size();
      size_t before = typed_;
      feed_typed_bytes(m);
      // Progress restarts the timeout, so a long text may take longer than the limit in total.
      if (typed_ != before)
        typed_progress_ns_ = now;
      else if (remaining && now - typed_progress_ns_ > kTypeTimeoutNs)
        fail(m, *current_, "the program did not read the typed text");
      return remaining;
    }
    case ScriptOp::move:
    case ScriptOp::down:
    case ScriptOp::up:
      if (!mouse_report_pending(m)) return false;
      if (now - started_ns_ > kMouseTimeoutNs)
        fail(m, *current_, "the program's mouse did not take the change");
      return true;
    default:
      return false;
  }
}

void HeadlessHost::idle(Machine& m) {
  if (in_progress(m)) {
    let_time_pass(m, current_->op == ScriptOp::wait ? wait_until_ns_ : UINT64_MAX);
    return;
  }
  current_ = nullptr;
  release_keys(m);
  if (next_ >= commands_.size()) {
    // The program is asked to shut down as on any other end (its track files go); a program
    // that waits again instead is ended here.
    if (m.end_requested()) m.terminate(kScriptUsedUp);
    say(commands_.empty() ? "the program waits for input and PC98_SCRIPT gives none"
                          : "the program waits for input after the last command of PC98_SCRIPT");
    m.request_end(kScriptUsedUp);
    return;
  }
  const ScriptCommand& c = commands_[next_++];
  // Points into commands_, so that vector must not change while a command is current.
  current_ = &c;
  started_ns_ = m.clock().now_ns();
  apply(m, c);
}

void HeadlessHost::apply(Machine& m, const ScriptCommand& c) {
  switch (c.op) {
    case ScriptOp::move:
      feed_pointer(m, c.x, c.y);
      return;
    case ScriptOp::down:
    case ScriptOp::up: {
      bool down = c.op == ScriptOp::down;
      (c.button == MouseButton::left ? left_ : right_) = down;
      // Both buttons are sent together, so the other one's remembered state goes along: right down
      // while left is held sends true, true.
      feed_buttons(m, left_, right_);
      return;
    }
    case ScriptOp::key: {
      Keyboard& kb = m.keyboard();
      // Modifiers go down before the key, so that it arrives with them already held.
      if (c.shift) kb.press(key::kShift, 0), held_keys_.push_back(key::kShift);
      if (c.ctrl) kb.press(key::kCtrl, 0), held_keys_.push_back(key::kCtrl);
      if (c.grph) kb.press(key::kGrph, 0), held_keys_.push_back(key::kGrph);
      kb.press(c.key_code, c.key_character);
      held_keys_.push_back(c.key_code);
      return;
    }
    case ScriptOp::type:
      typing_ = c.bytes;
      typed_ = 0;
      typed_progress_ns_ = m.clock().now_ns();
      // Feeds what fits now; in_progress feeds the rest on later waits.
      feed_typed_bytes(m);
      return;
    case ScriptOp::wait:
      // With the clock at 3 ms, a wait of 250 ends at 253,000,000 ns.
      wait_until_ns_ = m.clock().now_ns() + c.wait_ms * kNsPerMs;
      return;
    case ScriptOp::shot: {
      std::vector<uint8_t> rgba = compose_frame(m);
      std::string error;
      if (!write_png(c.path, rgba.data(), kFrameWidth, kFrameHeight, &error)) fail(m, c, error);
      return;
    }
    case ScriptOp::dump: {
      std::vector<uint8_t> indices(kFramePixels);
      graphics_indices(m.display(), indices.data());
      std::string error;
      if (!write_file_atomically(c.path, indices.data(), indices.size(), &error)) fail(m, c, error);
      return;
    }
    case ScriptOp::audio: {
      // Without a writer the command is only reported and the script goes on; a writer that fails
      // ends the run.
      if (!audio_writer_) {
        say("PC98_SCRIPT line " + std::to_string(c.line) + ": audio: no sound device yet, nothing written");
        return;
      }
      std::string error;
      if (!audio_writer_(c.path, &error)) fail(m, c, error);
      return;
    }
  }
}

}  // namespace pc98
