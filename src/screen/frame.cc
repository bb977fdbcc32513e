/*
 * Draws frames, option lines and rules as code page 437 text written through the console's window
 * and cursor. A box is drawn in a window of its own, which then shrinks to the inside so that
 * later output lands there. The forward line borrows a window in the same way and then hands back
 * the caller's window and cursor.
 */
#include "screen/frame.h"

#include <string>

namespace {

constexpr char kTopLeft = static_cast<char>(218);
constexpr char kTopRight = static_cast<char>(191);
constexpr char kBottomLeft = static_cast<char>(192);
constexpr char kBottomRight = static_cast<char>(217);
constexpr char kHorizontal = static_cast<char>(196);
constexpr char kVertical = static_cast<char>(179);
constexpr char kMark = static_cast<char>(254);

// A count below zero must not reach size_t, where it would become huge.
std::string Repeated(char ch, int n) { return n > 0 ? std::string(static_cast<size_t>(n), ch) : std::string(); }

}  // namespace

void OpenFramedWindow(Console* c, std::string_view title, int x1, int y1, int x2, int y2) {
  // This window is one column wider than the box, so the last corner neither wraps nor scrolls the
  // bottom row.
  SetWindow(c, x1, y1, x2, y2);
  ConsoleWrite(c, std::string{kTopLeft, '['});
  HighVideo(c);
  ConsoleWrite(c, title);
  NormVideo(c);

  const int width = x2 - x1;
  std::string top = "]";
  // The 4 are both corners and both brackets: width 10 and a title of 6 leave no line.
  top += Repeated(kHorizontal, width - static_cast<int>(title.size()) - 4);
  top += kTopRight;
  top += "\r\n";
  ConsoleWrite(c, top);

  std::string side;
  side += kVertical;
  side += Repeated(' ', width - 2);
  side += kVertical;
  side += "\r\n";
  for (int row = 0; row < y2 - y1 - 1; ++row) ConsoleWrite(c, side);

  std::string bottom;
  bottom += kBottomLeft;
  bottom += Repeated(kHorizontal, width - 2);
  bottom += kBottomRight;
  ConsoleWrite(c, bottom);

  SetWindow(c, x1 + 1, y1 + 1, x2 - 2, y2 - 1);
}

void WriteOptionLine(Console* c, bool on, std::string_view text) {
  ConsoleWrite(c, "[");
  if (on) {
    HighVideo(c);
    ConsoleWrite(c, std::string(1, kMark));
  } else {
    ConsoleWrite(c, " ");
  }
  NormVideo(c);
  ConsoleWrite(c, "] ");
  ConsoleWrite(c, text);
}

void WriteRule(Console* c) {
  ConsoleWrite(c, Repeated(kHorizontal, c->window.right - c->window.left + 1));
}

void ShowForwardLine(Console* c, bool forwardWhenDone, bool forwardPending) {
  // Screen row 24, inside the title frame's side columns.
  constexpr int kLeft = 2, kTop = 24, kRight = 78, kBottom = 25;
  const ConsoleWindow window = c->window;
  const int x = c->cursorX;
  const int y = c->cursorY;
  SetWindow(c, kLeft, kTop, kRight, kBottom);
  WriteOptionLine(c, forwardWhenDone && forwardPending,
                  "Forward message(s) when done.");
  RestoreWindow(c, window);
  // Cursor positions count from the window's corner, so the window must be back first.
  GotoXY(c, x, y);
}
