#include "screen/alert.h"

#include <algorithm>
#include <string>

#include "core/options.h"
#include "pc/codepage.h"
#include "pc/text_screen.h"
#include "screen/frame.h"

namespace {

constexpr size_t kStringMax = 255;
// The box is centred on this column and starts in this row.
constexpr int kCentre = 40;
constexpr int kTop = 10;
// The widest box that lies on the screen: columns 1 to 78.
constexpr int kMaxHalf = kCentre - 1;
// The tallest: rows 10 to 25.
constexpr int kMaxLines = kScreenRows - kTop;

void PlainAlert(Console* c, std::string_view title, std::string_view text) {
  std::string out;
  AppendPlainText(&out, title);
  out.push_back(' ');
  AppendPlainText(&out, text);
  out.push_back('\n');
  WriteError(c, out);
}

// The rising three-tone beep. A terminal has one sound, so it is sounded once
// and the three tones keep their time.
void Beep(Console* c) {
  c->machine->beep(c->machine->ctx);
  for (int tone = 0; tone < 3; ++tone) WaitTicks(c, 1);
}

// Waits until a key is waiting or the seconds of the clock have changed 11
// times (10 to 11 seconds), or the run is asked to end.
void WaitForKeyOrTimeout(Console* c) {
  int changes = 0;
  uint8_t noted = Now(c).second;
  while (!KeyWaiting(c) && changes < 11 && !StopRequested(c)) {
    Idle(c);
    const uint8_t now = Now(c).second;
    if (now != noted) {
      ++changes;
      noted = now;
    }
  }
}

}  // namespace

void WaitTicks(Console* c, uint16_t n) {
  uint8_t noted = Now(c).hundredths;
  int changes = 0;
  while (changes < n + 1) {
    Idle(c);
    const uint8_t now = Now(c).hundredths;
    if (now != noted) {
      ++changes;
      noted = now;
    }
  }
}

void AlertUnreadableFile(Console* c, std::string_view name, std::string_view reason) {
  AlertBox(c, "Fatal Error:", std::string(name) + " could not be read: " + std::string(reason));
}

void AlertBox(Console* c, std::string_view titleIn, std::string_view textIn) {
  std::string title = Truncated(titleIn, kStringMax);
  const std::string text = Truncated(textIn, kStringMax);
  if (c->plain) {
    PlainAlert(c, title, text);
    return;
  }

  const ConsoleWindow window = c->window;
  const int cursorX = c->cursorX;
  const int cursorY = c->cursorY;
  const TextScreen saved = c->screen;

  const size_t firstLineFeed = text.find('\n');
  const int w = static_cast<int>(firstLineFeed == std::string::npos ? text.size() : firstLineFeed + 1);
  const int lineFeeds = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  int half = w / 2 + 2;
  int lines = 2 + lineFeeds;
  // Beyond what the callers pass: keep the box on the screen.
  half = std::max(half, (static_cast<int>(title.size()) + 5) / 2);
  half = std::min(half, kMaxHalf);
  lines = std::min(lines, kMaxLines);
  if (static_cast<int>(title.size()) > 2 * half - 4) title.resize(static_cast<size_t>(2 * half - 4));

  Beep(c);

  OpenFramedWindow(c, title, kCentre - half, kTop, kCentre + half, kTop + lines);
  GotoXY(c, 1, 1);
  HighVideo(c);
  ConsoleWrite(c, text);
  NormVideo(c);

  while (KeyWaiting(c)) ReadKey(c);
  WaitForKeyOrTimeout(c);

  c->screen = saved;
  RestoreWindow(c, window);
  c->cursorX = cursorX;
  c->cursorY = cursorY;
  NormVideo(c);
  Present(c);
}
