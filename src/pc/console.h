// The console on the in-memory text screen: a current window that confines
// output, a cursor relative to the window's top-left cell (1, 1), a text
// attribute with high and normal video, and character output with wrapping,
// carriage return, line feed and scrolling inside the window.
//
// Two kinds of output exist. ConsoleWrite only draws (frames, option lines,
// rules). LogWrite draws too and is the run's log: in plain mode, where no
// screen is shown, the log text goes to standard output instead.
#ifndef PENMARK_PC_CONSOLE_H_
#define PENMARK_PC_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/machine.h"
#include "pc/text_screen.h"

// The line break of the program's screen texts, alert texts among them: a
// line feed, then a carriage return, in this order (an alert counts its
// line feeds for its height). LogLine ends a line with CR LF instead; both
// move the cursor to the start of the next row.
inline constexpr char kLineBreak[] = "\n\r";

// Screen coordinates, counted from 1.
struct ConsoleWindow {
  int left = 1;
  int top = 1;
  int right = kScreenColumns;
  int bottom = kScreenRows;
  bool operator==(const ConsoleWindow&) const = default;
};

struct Console {
  TextScreen screen;
  ConsoleWindow window;
  int cursorX = 1;  // relative to the window
  int cursorY = 1;
  uint8_t attr = 7;
  uint8_t normalAttr = 7;
  bool cursorHidden = false;
  // No screen: log text goes to standard output, alerts to standard error.
  bool plain = false;
  // Plain mode on a terminal: what is meant for a file (a dry run's diffs)
  // is shown as the log is.
  bool plainOnTerminal = false;
  std::string pendingLog;  // plain mode: log text not yet written out
  // A quiet run holds its log back until there is something to say (a
  // message signed, an error); what is still held at the end is dropped.
  bool holdLog = false;
  // The machine; every console that reads keys or the clock, or writes the
  // log, has one.
  const Machine* machine = nullptr;
};

// Sets the window and moves the cursor to its top-left cell. A window whose
// corners are off the screen or in the wrong order is refused.
void SetWindow(Console* c, int x1, int y1, int x2, int y2);
// Makes |w| the window again without moving the cursor (a window off the
// screen or with its corners in the wrong order is refused). Output after it
// brings a cursor that lies outside the window back to the window's nearest cell.
void RestoreWindow(Console* c, const ConsoleWindow& w);
// Moves the cursor, relative to the window; a place outside it is ignored.
void GotoXY(Console* c, int x, int y);
// Blanks the window in the current attribute; cursor to its top-left cell.
void ClearScreen(Console* c);
void HighVideo(Console* c);
void NormVideo(Console* c);

// Draws code page 437 text at the cursor. CR and LF move the cursor.
void ConsoleWrite(Console* c, std::string_view text);
// Log output: drawn like ConsoleWrite; in plain mode written to standard
// output as UTF-8, LF as a newline and CR left out, at the next Present.
void LogWrite(Console* c, std::string_view text);
// LogWrite of |text| and a line end (CR LF).
void LogLine(Console* c, std::string_view text);

// Brings the terminal mirror up to date; in plain mode writes out the log
// text of since the last time.
void Present(Console* c);
// Writes |text| to standard error (after the log written so far); the log
// is held back no longer.
void WriteError(Console* c, std::string_view text);
// Appends text to the log of plain mode as it is (UTF-8, or a file's own
// bytes), without drawing it.
void LogPlainText(Console* c, std::string_view utf8);
// There is something to say: the log is held back no longer.
void KeepLog(Console* c);
// A key is waiting. Never in plain mode. Presents the screen first.
bool KeyWaiting(Console* c);
// Reads one waiting key.
int ReadKey(Console* c);
// The clock, through the platform.
DosTime Now(const Console* c);
// One pass of a busy wait.
void Idle(Console* c);
// A terminating signal asks the run to end.
bool StopRequested(const Console* c);
// The signal of that request, or 0.
int StopSignal(const Console* c);

#endif  // PENMARK_PC_CONSOLE_H_
