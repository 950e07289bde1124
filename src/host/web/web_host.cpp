#include "host/web/web_host.hpp"

#include <emscripten.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>

#include "host/common/keymap.hpp"
#include "host/common/png_file.hpp"
#include "host/common/pointer_feed.hpp"
#include "host/web/png_stored.hpp"
#include "machine/av_driver.hpp"
#include "machine/board86.hpp"
#include "machine/display.hpp"
#include "machine/display_frame.hpp"
#include "machine/keyboard.hpp"

// The page's side (web/pre.js): its queue of input events and its canvas.
// clang-format off
EM_JS(int, quivar_page_next_event, (int* numbers, char* text, int text_size), {
  var q = Module["quivarInput"];
  if (!q || q.length == 0) return 0;
  var e = q.shift();
  HEAP32[(numbers >> 2)] = e.x | 0;
  HEAP32[(numbers >> 2) + 1] = e.y | 0;
  HEAP32[(numbers >> 2) + 2] = e.left ? 1 : 0;
  HEAP32[(numbers >> 2) + 3] = e.right ? 1 : 0;
  stringToUTF8(e.text || "", text, text_size);
  return e.kind;
});
EM_JS(void, quivar_page_present, (const uint8_t* rgba, int width, int height), {
  if (Module["quivarPresent"]) Module["quivarPresent"](HEAPU8.subarray(rgba, rgba + width * height * 4), width, height);
});
EM_JS(void, quivar_page_frame_time, (double compose_ms, double present_ms), {
  var t = Module["quivarFrameTimes"] || (Module["quivarFrameTimes"] = {composed : 0, composeMs : 0, presented : 0, presentMs : 0});
  t.composed++;
  t.composeMs += compose_ms;
  if (present_ms >= 0) {
    t.presented++;
    t.presentMs += present_ms;
  }
});
EM_JS(void, quivar_page_cursor, (int hidden), {
  if (Module["quivarCursor"]) Module["quivarCursor"](hidden != 0);
});
EM_JS(void, quivar_page_screenshot, (const uint8_t* png, int size), {
  if (Module["quivarScreenshot"]) Module["quivarScreenshot"](HEAPU8.slice(png, png + size));
});
EM_JS(void, quivar_page_sound, (const float* left, const float* right, int count, double rate_hz), {
  if (Module["quivarSound"])
    Module["quivarSound"](HEAPF32.slice(left >> 2, (left >> 2) + count), HEAPF32.slice(right >> 2, (right >> 2) + count),
                          rate_hz);
});
EM_JS(void, quivar_page_sound_end, (), {
  if (Module["quivarSoundEnd"]) Module["quivarSoundEnd"]();
});
EM_JS(void, quivar_page_record, (int on), {
  if (Module["quivarRecord"]) Module["quivarRecord"](on != 0);
});
// The frames the microphone has delivered and not yet handed over, and their rate.
EM_JS(int, quivar_page_captured_frames, (), { return Module["quivarCaptured"] ? Module["quivarCaptured"].frames : 0; });
EM_JS(double, quivar_page_capture_rate, (), { return Module["quivarCaptured"] ? Module["quivarCaptured"].rate : 0; });
// Up to `max` of them into `left` and `right`; how many.
EM_JS(int, quivar_page_take_captured, (float* left, float* right, int max), {
  var c = Module["quivarCaptured"];
  var n = 0;
  while (c && c.blocks.length && n < max) {
    var b = c.blocks[0];
    var k = Math.min(max - n, b.left.length - b.at);
    HEAPF32.set(b.left.subarray(b.at, b.at + k), (left >> 2) + n);
    HEAPF32.set(b.right.subarray(b.at, b.at + k), (right >> 2) + n);
    n += k;
    b.at += k;
    if (b.at == b.left.length) c.blocks.shift();
  }
  if (c) c.frames -= n;
  return n;
});
EM_JS(int, quivar_under_node, (), { return ENVIRONMENT_IS_NODE ? 1 : 0; });
EM_ASYNC_JS(void, quivar_return_to_event_loop, (), { await new Promise(function(resolve) { setImmediate(resolve); }); });
// clang-format on

namespace pc98 {

namespace {

// What the page queues (web/pre.js: the same numbers).
enum PageEvent { kNone = 0, kPointer = 1, kKeyDown = 2, kKeyUp = 3, kText = 4, kScreenshot = 5 };

constexpr uint64_t kMillisecondNs = 1'000'000;
constexpr uint64_t kMaxInputSleepNs = 16 * kMillisecondNs;
constexpr size_t kSoundBatchFrames = 1024;
// What the microphone must have delivered before a recording takes its frames: the page
// hands them over in blocks of about 20 ms, unevenly.
constexpr double kCaptureCushionSeconds = 0.06;
constexpr size_t kCaptureBatchFrames = 2048;

// The shift keys by the page's names: no key words, only the shift state and the bitmap.
std::optional<uint8_t> shift_key(const std::string& name) {
  if (name == "SHIFT") return key::kShift;
  if (name == "CTRL") return key::kCtrl;
  if (name == "GRPH") return key::kGrph;
  if (name == "CAPS") return key::kCaps;
  return std::nullopt;
}

}  // namespace

WebHost::WebHost(uint32_t) {}

void WebHost::attach(Machine&) {}

void WebHost::drain_input(Machine& m) {
  Keyboard& kb = m.keyboard();
  int numbers[4];
  char text[64];
  for (;;) {
    int kind = quivar_page_next_event(numbers, text, int(sizeof text));
    if (kind == kNone) return;
    std::string name = text;
    switch (kind) {
      case kPointer:
        feed_pointer(m, numbers[0], numbers[1]);
        if (left_ != (numbers[2] != 0) || right_ != (numbers[3] != 0)) {
          left_ = numbers[2] != 0;
          right_ = numbers[3] != 0;
          feed_buttons(m, left_, right_);
        }
        break;
      case kKeyDown:
      case kKeyUp: {
        bool down = kind == kKeyDown;
        if (std::optional<uint8_t> s = shift_key(name)) {
          if (down)
            kb.press(*s, 0);
          else
            kb.release(*s);
        } else if (!down && name.size() == 1 && !key_by_name(name)) {
          // A sign or digit typed as text goes up by its character.
          if (std::optional<TypedKey> t = key_for_character(uint8_t(name[0]))) kb.release(t->code);
        } else if (std::optional<Pc98Key> k = key_by_name(name)) {
          // A letter with CTRL or GRPH gives no text: its key word comes from the press.
          uint8_t shifts = kb.shift_state();
          bool letter = name.size() == 1;
          if (!down) {
            kb.release(k->code);
          } else if (!letter) {
            kb.press(k->code, k->character);
          } else if (shifts & (shift_bit::kCtrl | shift_bit::kGrph)) {
            kb.press(k->code, key_character(*k, shifts & shift_bit::kShift, shifts & shift_bit::kCtrl,
                                            shifts & shift_bit::kGrph));
          }
        }
        break;
      }
      case kText:
        type_text(kb, name);
        break;
      case kScreenshot:
        screenshot_due_ = true;
        break;
    }
  }
}

void WebHost::present(Machine& m) {
  uint64_t frame = m.display().frame_number(m.clock().now_ns());
  if (frame == last_frame_) return;
  last_frame_ = frame;
  double start = emscripten_get_now();
  composed_.resize(kFrameRgbaBytes);
  compose_frame(m, composed_.data());
  double composed = emscripten_get_now();
  // The canvas keeps what it shows: a frame like it is not sent again.
  double present_ms = -1;
  if (composed_ != shown_) {
    quivar_page_present(composed_.data(), kFrameWidth, kFrameHeight);
    shown_.swap(composed_);
    present_ms = emscripten_get_now() - composed;
  }
  // The page's figures (tests/web/smoke.mjs reports them).
  quivar_page_frame_time(composed - start, present_ms);
  bool hide = mouse_in_use(m);
  if (hide != cursor_hidden_) {
    quivar_page_cursor(hide);
    cursor_hidden_ = hide;
  }
}

void WebHost::sleep_until_next_event(Machine& m, bool for_input) {
  uint64_t now = m.clock().now_ns();
  uint64_t next = m.next_event_ns();
  // With no sound running, no button held and no pointer report on its way, the events due
  // are the retrace's edges and the mouse's timer, which change nothing a program waiting
  // for the user looks at: it sleeps on to the next frame, and the devices catch up then.
  bool only_clocks = !left_ && !right_ && !mouse_report_pending(m) &&
                     (!m.board86() || m.board86()->next_event_ns() == UINT64_MAX) &&
                     (!m.av_driver() || m.av_driver()->next_event_ns() == UINT64_MAX);
  if (for_input && only_clocks)
    next = std::max(next, (m.display().frame_number(now) + 1) * Display::kFramePeriodNs);
  uint64_t wait_ns = next > now ? next - now : 0;
  if (for_input) wait_ns = std::min(wait_ns, kMaxInputSleepNs);
  // The browser's timers have millisecond steps, and a timer of 0 still waits about 4 ms
  // once nested: an event due within the millisecond is waited for here, and the page gets
  // its turn (its input, its sound) at least once a frame.
  if (wait_ns < kMillisecondNs && now - last_yield_ns_ < kMaxInputSleepNs) return;
  last_yield_ns_ = now;
  emscripten_sleep(unsigned(wait_ns / kMillisecondNs));
}

void WebHost::idle(Machine& m) {
  drain_input(m);
  present(m);
  if (screenshot_due_) {
    screenshot_due_ = false;
    std::vector<uint8_t> png = encode_stored_png(compose_frame(m).data(), kFrameWidth, kFrameHeight);
    quivar_page_screenshot(png.data(), int(png.size()));
  }
  m.sync_devices();
  sleep_until_next_event(m, true);
}

void WebHost::idle_for_device(Machine& m) {
  uint64_t awaited = m.next_event_ns();
  drain_input(m);
  present(m);
  m.sync_devices();
  if (m.clock().now_ns() < awaited) sleep_until_next_event(m, false);
}

bool SuspendingHost::wanted() { return quivar_under_node() != 0; }

void SuspendingHost::idle(Machine& m) {
  inner_.idle(m);
  quivar_return_to_event_loop();
}

void SuspendingHost::idle_for_device(Machine& m) {
  inner_.idle_for_device(m);
  quivar_return_to_event_loop();
}

StereoFrame WebAudio::take_frame(uint8_t rate_code) {
  if (next_converted_ >= converted_.size()) refill_capture(rate_code);
  return next_converted_ < converted_.size() ? converted_[next_converted_++] : StereoFrame{};
}

void WebAudio::refill_capture(uint8_t rate_code) {
  converted_.clear();
  next_converted_ = 0;
  double from_hz = quivar_page_capture_rate();
  int waiting = quivar_page_captured_frames();
  if (from_hz <= 0 || waiting <= 0) {
    priming_ = true;  // it fell behind: the cushion first again
    return;
  }
  if (priming_ && waiting < int(kCaptureCushionSeconds * from_hz)) return;
  priming_ = false;
  captured_left_.resize(kCaptureBatchFrames);
  captured_right_.resize(kCaptureBatchFrames);
  int n = quivar_page_take_captured(captured_left_.data(), captured_right_.data(), int(kCaptureBatchFrames));
  resampler_.convert(captured_left_.data(), captured_right_.data(), size_t(n), from_hz,
                     kRateCodeHzTimes8[rate_code & 7] / 8.0, converted_);
}

void WebAudio::discard_capture() {
  converted_.clear();
  next_converted_ = 0;
  resampler_.reset();
  priming_ = true;
}

void WebAudio::recording_started() {
  // Nothing the microphone heard before belongs to this recording.
  discard_capture();
  quivar_page_record(1);
}

void WebAudio::recording_stopped() {
  quivar_page_record(0);
  discard_capture();
}

void WebAudio::play(const StereoFrame* frames, size_t count, uint8_t rate_code, AudioSource source) {
  if (rate_code != rate_code_) {
    flush();
    rate_code_ = rate_code;
  }
  float gain = source == AudioSource::board86
                   ? (machine_.board86() ? machine_.board86()->pcm_output_gain() : 1.0f)
                   : (machine_.av_driver() ? machine_.av_driver()->pcm_output_gain() : 1.0f);
  for (size_t i = 0; i < count; ++i) {
    left_.push_back(float(frames[i].left) / 32768.0f * gain);
    right_.push_back(float(frames[i].right) / 32768.0f * gain);
    if (left_.size() >= kSoundBatchFrames) flush();
  }
}

void WebAudio::playback_stopped() {
  flush();
  quivar_page_sound_end();
}

void WebAudio::flush() {
  if (left_.empty() || rate_code_ >= 8) {
    left_.clear();
    right_.clear();
    return;
  }
  quivar_page_sound(left_.data(), right_.data(), int(left_.size()), kRateCodeHzTimes8[rate_code_] / 8.0);
  left_.clear();
  right_.clear();
}

}  // namespace pc98
