// The page's host: the composed frame goes to the page's canvas (web/pre.js scales
// it by whole numbers with sharp pixels); real time. The program suspends in idle() and
// idle_for_device() (emscripten_sleep: the browser runs its own events meanwhile), and the
// input the page's listeners queued is drained there, so no program code runs while it is
// suspended. Keys arrive by the window's names (host/common/keymap) or as typed text; F11
// toggles full screen, F12 downloads a PNG screenshot (the page handles both).
#pragma once

#include <cstdint>
#include <vector>

#include "host/web/resampler.hpp"
#include "machine/audio.hpp"
#include "machine/machine.hpp"

namespace pc98 {

class WebHost : public Host {
 public:
  explicit WebHost(uint32_t scale);
  void attach(Machine& m);
  void idle(Machine& m) override;
  void idle_for_device(Machine& m) override;

 private:
  void drain_input(Machine& m);
  void present(Machine& m);
  void sleep_until_next_event(Machine& m, bool for_input);

  uint64_t last_frame_ = UINT64_MAX;
  uint64_t last_yield_ns_ = 0;
  std::vector<uint8_t> composed_, shown_;
  bool left_ = false, right_ = false;
  bool cursor_hidden_ = false;
  bool screenshot_due_ = false;
};

// Under node (the end-to-end scripts' runs of the browser build) the headless host's waits
// suspend as the page's do: each returns to node's event loop once, so the scripts take
// every chain of calls into a wait through ASYNCIFY, whose assertions stop the run at one
// the build left out.
class SuspendingHost : public Host {
 public:
  explicit SuspendingHost(Host& inner) : inner_(inner) {}
  static bool wanted();
  void idle(Machine& m) override;
  void idle_for_device(Machine& m) override;

 private:
  Host& inner_;
};

// The board's sound to Web Audio: the DAC's frames with the mixer's gain (and mute), in
// batches of about 20 ms at the board's true rate, scheduled back to back by the page. A
// recording hears the page's microphone (web/pre.js asks for it at the first recording),
// resampled from the page's rate to the recording's; until the microphone has delivered a
// cushion, and whenever it falls behind, silence, as with the window's capture device.
class WebAudio : public AudioOutput, public AudioInput {
 public:
  explicit WebAudio(Machine& machine) : machine_(machine) {}
  void open_on_first_use() {}
  void play(const StereoFrame* frames, size_t count, uint8_t rate_code, AudioSource source) override;
  void playback_stopped() override;
  StereoFrame take_frame(uint8_t rate_code) override;
  void recording_started() override;
  void recording_stopped() override;

 private:
  void flush();
  void refill_capture(uint8_t rate_code);
  void discard_capture();

  Machine& machine_;
  std::vector<float> left_, right_;
  uint8_t rate_code_ = 0xFF;
  std::vector<float> captured_left_, captured_right_;
  std::vector<StereoFrame> converted_;
  size_t next_converted_ = 0;
  Resampler resampler_;
  bool priming_ = true;
};

}  // namespace pc98
