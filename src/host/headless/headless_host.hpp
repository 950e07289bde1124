// The headless host: no window, virtual time, input from a script. Each command takes
// effect when the program next waits for input (idle), one at a time; a command still in
// progress holds the next one back while time passes:
//   - move, down, up: until the program's own mouse has taken the new state;
//   - key: the key goes down at once and comes up (with its modifiers) at the next wait,
//     so that the program sees the shift state it was typed with;
//   - type: while bytes remain that the key buffer could not take yet (the run is given
//     up when the program takes none for a while);
//   - wait: until the virtual milliseconds have passed.
// Waits for a device (the retrace) only let time pass. When the program waits for input and
// the script has nothing left, the host says so on standard error and asks the program to
// end (it shuts down as on any other end); the run's exit status is 3.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "host/headless/script.hpp"
#include "machine/machine.hpp"

namespace pc98 {

class HeadlessHost : public Host {
 public:
  static constexpr int kScriptUsedUp = 3;
  static constexpr int kScriptFailed = 3;
  // How long a mouse change may take to reach the program before the run is given up.
  static constexpr uint64_t kMouseTimeoutNs = 2'000'000'000;
  // How long typed text may wait for the program to take a byte from a full key buffer: a
  // program that reads no keys then would hold the script back forever.
  static constexpr uint64_t kTypeTimeoutNs = 60'000'000'000;

  HeadlessHost() = default;
  explicit HeadlessHost(std::vector<ScriptCommand> commands) : commands_(std::move(commands)) {}

  void idle(Machine& m) override;

  // Where messages go (standard error by default).
  void set_message_sink(std::function<void(const std::string&)> sink) { sink_ = std::move(sink); }
  // The sound devices' part of `audio`: writes what the speaker played since the last call.
  using AudioWriter = std::function<bool(const std::string& path, std::string* error)>;
  void set_audio_writer(AudioWriter writer) { audio_writer_ = std::move(writer); }

  // For tests: how far the script has got.
  size_t commands_applied() const { return next_; }

 private:
  bool in_progress(Machine& m);
  void apply(Machine& m, const ScriptCommand& c);
  void release_keys(Machine& m);
  void feed_typed_bytes(Machine& m);
  void let_time_pass(Machine& m, uint64_t until_ns);
  [[noreturn]] void fail(Machine& m, const ScriptCommand& c, const std::string& why);
  void say(const std::string& text);

  std::vector<ScriptCommand> commands_;
  size_t next_ = 0;
  const ScriptCommand* current_ = nullptr;
  uint64_t started_ns_ = 0;
  uint64_t wait_until_ns_ = 0;
  std::string typing_;  // bytes of a `type` still to go
  size_t typed_ = 0;
  uint64_t typed_progress_ns_ = 0;  // when the key buffer last took a byte
  std::vector<uint8_t> held_keys_;  // to release at the next wait
  bool left_ = false, right_ = false;
  std::function<void(const std::string&)> sink_;
  AudioWriter audio_writer_;
};

}  // namespace pc98
