// Framed windows, option lines, rules and the forward line.
#ifndef PENMARK_SCREEN_FRAME_H_
#define PENMARK_SCREEN_FRAME_H_

#include <string_view>

#include "core/options.h"
#include "pc/console.h"

// Draws a single-line box over columns x1 to x2 - 1 and rows y1 to y2 with
// "┌[" title "]" in its top row, the title in high video, and makes the
// inside (columns x1 + 1 to x2 - 2, rows y1 + 1 to y2 - 1) the window.
void OpenFramedWindow(Console* c, std::string_view title, int x1, int y1, int x2, int y2);
// "[", a bright "■" when |on| or a space, "] " and |text|; no line end.
void WriteOptionLine(Console* c, bool on, std::string_view text);
// "─" across the current window from the cursor; no line end.
void WriteRule(Console* c);
// The forward option line on screen row 24 from column 2; window, cursor
// and attribute are left as found.
void ShowForwardLine(Console* c, bool forwardWhenDone, bool forwardPending);

#endif  // PENMARK_SCREEN_FRAME_H_
