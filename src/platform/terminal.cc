#include "platform/terminal.h"

#include <errno.h>
#include <unistd.h>

#include "pc/codepage.h"
#include "platform/syscalls.h"

namespace {

// ANSI colour numbers in the PC's colour order.
constexpr int kAnsiOfPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A gap of at most this many unchanged cells is sent again rather than
// jumped over: a cursor address costs more.
constexpr int kMaxRewrittenGap = 4;

void AppendCursorAddress(std::string* out, int row, int column) {
  *out += "\x1b[";
  *out += std::to_string(row);
  *out += ';';
  *out += std::to_string(column);
  *out += 'H';
}

// Writes cells of one frame while following the terminal's cursor and pen.
struct Painter {
  std::string* out;
  TerminalStyle style;
  int row;     // where the terminal's cursor stands; 0 when not known
  int column;
  int pen;     // what of the attribute the terminal's pen shows; -1 when not known

  void Put(const TerminalFrame& f, int r, int c) {
    const Cell& cell = f.screen.cells[r - 1][c - 1];
    const int attr = style.colour ? cell.attr : cell.attr & 8;
    if (attr != pen) {
      *out += "\x1b[";
      *out += style.colour ? SgrOfAttribute(cell.attr) : attr ? "1" : "22";
      *out += 'm';
      pen = attr;
    }
    if (style.utf8)
      AppendCp437AsUtf8(out, cell.ch);
    else
      *out += AsciiStandIn(cell.ch);
    // After the last column the terminal waits to wrap: address it anew.
    if (c == kScreenColumns) {
      row = 0;
      column = 0;
    } else {
      row = r;
      column = c + 1;
    }
  }

  void MoveTo(const TerminalFrame& f, int r, int c) {
    if (row == r && column == c) return;
    if (row == r && column > 0 && column < c && c - column <= kMaxRewrittenGap) {
      while (column < c) Put(f, r, column);
      return;
    }
    AppendCursorAddress(out, r, c);
    row = r;
    column = c;
  }
};

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

TerminalFrame FrameOf(const Console& c) {
  TerminalFrame f;
  f.screen = c.screen;
  f.cursorColumn = Clamp(c.window.left + c.cursorX - 1, 1, kScreenColumns);
  f.cursorRow = Clamp(c.window.top + c.cursorY - 1, 1, kScreenRows);
  f.cursorHidden = c.cursorHidden;
  return f;
}

std::string SgrOfAttribute(uint8_t attr) {
  const int fg = kAnsiOfPcColour[attr & 7] + ((attr & 8) ? 90 : 30);
  const int bg = kAnsiOfPcColour[(attr >> 4) & 7] + 40;
  return std::to_string(fg) + ";" + std::to_string(bg);
}

char AsciiStandIn(unsigned char c) {
  if (c == 0) return ' ';
  if (c >= 0x20 && c < 0x7F) return static_cast<char>(c);
  if (c == 0xB3 || c == 0xBA) return '|';
  if (c == 0xC4 || c == 0xCD) return '-';
  if (c >= 0xB4 && c <= 0xDA) return '+';  // corners and crossings
  if (c == 0xFE) return '#';
  return '?';
}

std::string RenderFrame(const TerminalFrame* last, const TerminalFrame& next,
                        const TerminalStyle& style) {
  std::string out;
  Painter p{&out, style, 0, 0, -1};
  if (!last) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    p.row = 1;
    p.column = 1;
  } else {
    p.row = last->cursorRow;
    p.column = last->cursorColumn;
  }
  for (int r = 1; r <= kScreenRows; ++r) {
    for (int c = 1; c <= kScreenColumns; ++c) {
      if (last && next.screen.cells[r - 1][c - 1] == last->screen.cells[r - 1][c - 1]) continue;
      p.MoveTo(next, r, c);
      p.Put(next, r, c);
    }
  }
  if (p.row != next.cursorRow || p.column != next.cursorColumn)
    AppendCursorAddress(&out, next.cursorRow, next.cursorColumn);
  if (!last || last->cursorHidden != next.cursorHidden)
    out += next.cursorHidden ? "\x1b[?25l" : "\x1b[?25h";
  return out;
}

void PresentConsole(TerminalMirror* m, const Console& c) {
  TerminalFrame next = FrameOf(c);
  if (m->painted && next == m->shown) return;
  std::string bytes = RenderFrame(m->painted ? &m->shown : nullptr, next, m->style);
  if (!bytes.empty()) WriteAll(m->fd, bytes.data(), bytes.size());
  m->shown = next;
  m->painted = true;
}
