/*
 * Brings the program up in stages and takes it down again. start_up sets a flag in g_set_up after
 * each stage succeeds, and shut_down releases only the flagged stages, so start_up can call it
 * when a later stage fails. A failure of the track store comes before graphics start and is
 * printed on the console instead.
 */
#include "shell/start_up.hpp"

#include <cstring>

#include "core/messages.hpp"
#include "core/options.hpp"
#include "dos/file_services.hpp"
#include "machine/int21.hpp"
#include "quivar_version.hpp"
#include "sound/pcm_device.hpp"
#include "tracks/track_store.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "view/main_screen.hpp"

namespace {

// What has been set up so far, so that shut_down releases exactly that.
struct SetUp {
  bool track_store = false;
  bool graphics = false;
  bool mouse = false;
  bool sound = false;
};
SetUp g_set_up;

[[noreturn]] void fail_before_screen(const char* message) {
  console_print(message);
  console_print("\n");
  pc98::int21_exit(kStartUpFailureStatus);
}

const char* store_failure_message(StoreSetupFailure failure) {
  switch (failure) {
    case StoreSetupFailure::cut_buffer_memory:
      return "カットバッファ用メモリが確保できません。";
    case StoreSetupFailure::track_table_memory:
      return "トラックデータ用メモリが確保できません。";
    case StoreSetupFailure::no_ems:
      return "ＥＭＭが見つかりません";
    case StoreSetupFailure::no_ems_pages:
      return "ＥＭＳメモリが足りない";
    case StoreSetupFailure::ems_allocation:
      return "ＥＭＳアロケートエラー";
    case StoreSetupFailure::none:
      break;
  }
  return "";
}

// 25-line mode, function-key row off, cursor off, text screen cleared.
constexpr char kConsoleForGraphics[] = "\x1b[>3l\x1b[>1h\x1b[>5h\x1b*";
constexpr char kExitQuestion[] = "QUIVAR Version " QUIVAR_VERSION "　終了します";

}  // namespace

// Only forgets the flags and releases nothing, so resources still held at this point would no
// longer be freed by shut_down.
void reset_start_up_state() { g_set_up = SetUp{}; }

void start_up() {
  install_break_handlers();
  StoreSetupFailure failure = allocate_track_store();
  if (failure != StoreSetupFailure::none) fail_before_screen(store_failure_message(failure));
  g_set_up.track_store = true;
  start_graphics();
  g_set_up.graphics = true;
  console_print(kConsoleForGraphics);
  // Black while the first screen is drawn; the entry fades it in.
  for (int i = 0; i < 16; ++i) set_palette_entry(i, 0x000);
  text_style = kTextBold;
  if (init_mouse(options.use_mouse_driver) != 0) shut_down(error_code::kNoMouse);
  g_set_up.mouse = true;
  // The sound flag is still false if this fails, so shut_down skips pcm_close but still shuts down
  // the mouse, releases the store and clears the screen.
  if (pcm_open(options.pcm_option_bits, options.record_fifo_bytes) != kPcmReady)
    shut_down(error_code::kNoPcmDevice);
  g_set_up.sound = true;
  pcm_set_record_select(options.record_select);
  for (int output = 0; output < kMixerOutputs; ++output) pcm_set_volume(MixerOutput(output), 0);
  pcm_set_mute(0);
  record_start_directory();
}

void shut_down(int16_t code) {
  if (code == kAskFirst) {
    // Any nonzero answer means the user stays: the main screen is drawn again and the function
    // returns with nothing released. Otherwise the exit goes on with code 0.
    if (confirm(kExitQuestion) != 0) {
      draw_main_screen();
      return;
    }
    code = 0;
  }
  if (g_set_up.track_store) delete_track_files();
  if (g_set_up.sound) pcm_close();
  if (g_set_up.mouse) shutdown_mouse();
  if (g_set_up.track_store) release_work_area();
  if (g_set_up.graphics) clear_screen();
  // Cleared before the exit call, so that entering shut_down again from there would not release
  // anything twice.
  g_set_up = SetUp{};
  exit_with_message(static_cast<ErrorCode>(code));
}
