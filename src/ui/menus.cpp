#include "ui/menus.hpp"

#include "tracks/current_track.hpp"
#include "tracks/track_store.hpp"
#include "ui/graphics.hpp"
#include "ui/input.hpp"
#include "ui/text.hpp"
#include "ui/widgets.hpp"

// The labels exactly as drawn: their leading blanks centre them on their buttons; the blank
// inside 保　存, 新　規 and 縮　小 is the full-width space, the others half-width.
const Menu kMenuTable[kMenuCount] = {
    {7, {"  終  了", " システム", "  TRK情報", "  編集１", "  編集２", "ループ再生", "  その他"}},
    {6, {" 読み込み", "  保　存", " 領域保存", "  TRK追加", "  TRK削除", "　新　規"}},
    {4, {"周波数変更", "ＣＨ数変更", "ビット変更", "TRK名変更"}},
    {6, {"  カット", " 取り込み", " 貼り付け", "合成貼付け", "  消  去", "  破  棄"}},
    {3, {"全音量縦倍", "領域音縦倍", " フェード"}},
    {4, {"開始点設定", "終了点設定", "ｱﾄﾞﾚｽ出力", "ループ回数"}},
    {3, {"範指定拡大", "　縮　小", " 表示ＣＨ "}},
};

uint16_t current_menu = kInitialMenu;

namespace {
constexpr uint8_t kPanel = 1, kEdge = 0, kFrame = 2, kLabel = 3, kSelected = 10, kText = 15, kAbsent = 14;
constexpr int16_t kBarTop = 345, kBarBottom = 399, kBarLine = 381;
constexpr int16_t kLabelColumnStep = 11, kLabelFirstColumn = 2;

constexpr int16_t kSelectorRight = 132, kSelectorBottom = 64;
constexpr int16_t kLeftArrowColumn = 13, kRightArrowColumn = 15;
}  // namespace

void draw_menu_bar() {
  hide_cursor();
  wait_vsync();
  fill_rect(0, kBarTop, kScreenWidth - 1, kBarBottom, kPanel);
  draw_line(0, kBarLine, kScreenWidth - 1, kBarLine, kEdge);
  const Menu& names = kMenuTable[0];
  for (int i = 0; i < names.item_count; ++i) {
    int16_t x = int16_t(kMenuSlotWidth * i + kMenuSlotX);
    bool pressed = i == current_menu;
    draw_button(x, kMenuRowTop, int16_t(x + kMenuButtonWidth), kMenuRowBottom, pressed);
    // A pressed name sinks one pixel with its button.
    draw_text(int16_t(kLabelColumnStep * i + kLabelFirstColumn), int16_t(pressed ? 384 : 383),
              names.labels[i], pressed ? kSelected : kLabel);
  }
  const Menu& commands = kMenuTable[current_menu];
  for (int i = 0; i < commands.item_count; ++i) {
    int16_t x = int16_t(kMenuSlotWidth * i + kMenuSlotX);
    draw_button(x, kCommandRowTop, int16_t(x + kMenuButtonWidth), kCommandRowBottom, 0);
    draw_text(int16_t(kLabelColumnStep * i + kLabelFirstColumn), kCommandRowTop, commands.labels[i], kText);
  }
  show_cursor();
}

void draw_track_selector() {
  hide_cursor();
  fill_rect(0, 0, kSelectorRight, kSelectorBottom, kPanel);
  for (unsigned i = 0; i < kTracksPerSelectorPage; ++i) {
    int16_t x = int16_t(kSelectorCellWidth * (i % kSelectorCellColumns) + kSelectorCellX + 4);
    int16_t y = int16_t(kSelectorCellHeight * (i / kSelectorCellColumns));
    unsigned track = unsigned(track_list_top) + i;
    draw_frame(int16_t(x - 4), y, int16_t(x + kSelectorCellWidth - 5), int16_t(y + kSelectorCellHeight - 1),
               track == current_track ? kSelected : kFrame);
    draw_number(int16_t(x / 8), y, 3, uint16_t(track + 1), track < track_count ? kText : kAbsent);
  }
  // The sixteenth cell: the page arrows, framed in red when the current track lies on the
  // page they lead to, drawn red when that page exists.
  unsigned top = track_list_top;
  draw_frame(kPageLeftX0, kPageArrowTop, kPageLeftX1, kPageArrowBottom,
             current_track < top ? kSelected : kFrame);
  draw_frame(kPageRightX0, kPageArrowTop, kPageRightX1, kPageArrowBottom,
             current_track >= top + kTracksPerSelectorPage ? kSelected : kFrame);
  draw_char(kLeftArrowColumn, kPageArrowTop, '<', top == 0 ? kAbsent : kSelected);
  draw_char(kRightArrowColumn, kPageArrowTop, '>',
            track_count > top + kTracksPerSelectorPage ? kSelected : kAbsent);
  show_cursor();
}

void reset_menu_state() { current_menu = kInitialMenu; }
