#include "pc/console.h"

#include <algorithm>
#include <string>

#include "pc/codepage.h"

namespace {

Cell* CellAt(Console* c, int screenX, int screenY) {
  return &c->screen.cells[screenY - 1][screenX - 1];
}

void ScrollUp(Console* c) {
  const ConsoleWindow& w = c->window;
  // Rows are copied from the top down, so each is moved up before it is overwritten. A window of
  // one row is only blanked.
  for (int y = w.top; y < w.bottom; ++y)
    for (int x = w.left; x <= w.right; ++x) *CellAt(c, x, y) = *CellAt(c, x, y + 1);
  for (int x = w.left; x <= w.right; ++x) *CellAt(c, x, w.bottom) = Cell{' ', c->attr};
}

void LineFeed(Console* c) {
  if (c->window.top + c->cursorY - 1 < c->window.bottom)
    ++c->cursorY;
  else
    ScrollUp(c);
}

// A cursor left outside the window (RestoreWindow keeps the cursor's place
// relative to the window) is brought back to the window's nearest cell, so
// output never lands outside the window or the screen.
void KeepCursorInWindow(Console* c) {
  const int width = c->window.right - c->window.left + 1;
  const int height = c->window.bottom - c->window.top + 1;
  c->cursorX = std::clamp(c->cursorX, 1, width);
  c->cursorY = std::clamp(c->cursorY, 1, height);
}

bool ValidWindow(int x1, int y1, int x2, int y2) {
  return x1 >= 1 && y1 >= 1 && x2 <= kScreenColumns && y2 <= kScreenRows && x1 <= x2 && y1 <= y2;
}

void PutChar(Console* c, unsigned char ch) {
  KeepCursorInWindow(c);
  if (ch == '\r') {
    c->cursorX = 1;
    return;
  }
  if (ch == '\n') {
    LineFeed(c);
    return;
  }
  *CellAt(c, c->window.left + c->cursorX - 1, c->window.top + c->cursorY - 1) = Cell{ch, c->attr};
  // The wrap happens as soon as the last column is filled, not at the next character, so filling
  // the bottom right cell scrolls at once.
  if (c->window.left + c->cursorX - 1 < c->window.right) {
    ++c->cursorX;
  } else {
    c->cursorX = 1;
    LineFeed(c);
  }
}

}  // namespace

void SetWindow(Console* c, int x1, int y1, int x2, int y2) {
  if (!ValidWindow(x1, y1, x2, y2)) return;
  c->window = ConsoleWindow{x1, y1, x2, y2};
  c->cursorX = 1;
  c->cursorY = 1;
}

void RestoreWindow(Console* c, const ConsoleWindow& w) {
  if (ValidWindow(w.left, w.top, w.right, w.bottom)) c->window = w;
}

void GotoXY(Console* c, int x, int y) {
  // In a window over columns 10 to 30, x = 22 means column 31 and is ignored.
  if (x < 1 || y < 1 || c->window.left + x - 1 > c->window.right ||
      c->window.top + y - 1 > c->window.bottom)
    return;
  c->cursorX = x;
  c->cursorY = y;
}

void ClearScreen(Console* c) {
  for (int y = c->window.top; y <= c->window.bottom; ++y)
    for (int x = c->window.left; x <= c->window.right; ++x) *CellAt(c, x, y) = Cell{' ', c->attr};
  c->cursorX = 1;
  c->cursorY = 1;
}

// Sets one bit and keeps the colours: 0x17 becomes 0x1F. NormVideo instead replaces the whole
// attribute.
void HighVideo(Console* c) { c->attr |= 8; }
void NormVideo(Console* c) { c->attr = c->normalAttr; }

void ConsoleWrite(Console* c, std::string_view text) {
  for (char ch : text) PutChar(c, static_cast<unsigned char>(ch));
}

void LogWrite(Console* c, std::string_view text) {
  // Plain mode draws into memory as well, so the cursor moves alike in both modes.
  ConsoleWrite(c, text);
  if (c->plain) AppendPlainText(&c->pendingLog, text);
}

void LogLine(Console* c, std::string_view text) {
  LogWrite(c, text);
  LogWrite(c, "\r\n");
}

void Present(Console* c) {
  const Machine& p = *c->machine;
  if (!c->plain) {
    p.present(p.ctx, *c);
  } else if (!c->pendingLog.empty() && !c->holdLog) {
    p.writeOut(p.ctx, c->pendingLog);
    c->pendingLog.clear();
  }
}

void WriteError(Console* c, std::string_view text) {
  KeepLog(c);
  Present(c);
  c->machine->writeErr(c->machine->ctx, text);
}

void LogPlainText(Console* c, std::string_view utf8) {
  if (c->plain) c->pendingLog.append(utf8);
}

void KeepLog(Console* c) { c->holdLog = false; }

bool KeyWaiting(Console* c) {
  if (c->plain) return false;
  Present(c);
  return c->machine->keyWaiting(c->machine->ctx);
}

int ReadKey(Console* c) {
  if (c->plain) return 0;
  Present(c);
  return c->machine->readKey(c->machine->ctx);
}

DosTime Now(const Console* c) { return ReadClock(*c->machine); }

void Idle(Console* c) { c->machine->idle(c->machine->ctx); }

bool StopRequested(const Console* c) { return StopSignal(c) != 0; }

int StopSignal(const Console* c) { return c->machine->stopSignal(c->machine->ctx); }
