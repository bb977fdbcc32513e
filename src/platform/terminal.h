// The terminal mirror of the text screen. A frame is what the terminal is to
// show: the 2000 cells, the cursor in screen coordinates and whether it is
// hidden. RenderFrame turns the frame the terminal shows now and the next one
// into the one string that brings the terminal from one to the other: the
// first frame clears the screen and paints every cell, later frames send only
// the changed cells. Characters go out as the UTF-8 of their code page 437
// glyphs, attributes as SGR colours of the 16-colour PC palette, the cursor
// is placed last and shown or hidden with DECTCEM. Drawing happens on the
// terminal's normal screen, so the picture stays after the program ends.
#ifndef PENMARK_PLATFORM_TERMINAL_H_
#define PENMARK_PLATFORM_TERMINAL_H_

#include <cstdint>
#include <string>

#include "pc/console.h"
#include "pc/text_screen.h"

struct TerminalFrame {
  TextScreen screen;
  int cursorColumn = 1;  // screen coordinates, from 1
  int cursorRow = 1;
  bool cursorHidden = false;
  bool operator==(const TerminalFrame&) const = default;
};

// What the terminal can show. Without colour (NO_COLOR) only the intensity
// bit goes out, as bold (SGR 1 and 22). Without UTF-8 (a locale of another
// character set) every character outside ASCII is drawn as an ASCII stand-in:
// the frame's and the rules' lines as "-", "|" and "+", the mark as "#",
// anything else as "?".
struct TerminalStyle {
  bool colour = true;
  bool utf8 = true;
};

// The stand-in of a code page 437 byte on a terminal without UTF-8.
char AsciiStandIn(unsigned char c);

// The frame of |c|: its cells, its cursor on the screen, its cursor state.
TerminalFrame FrameOf(const Console& c);

// The terminal's SGR parameters for a PC attribute, "<fg>;<bg>": the colour
// order black, blue, green, cyan, red, magenta, brown, light grey is ANSI
// 0, 4, 2, 6, 1, 5, 3, 7; the intensity bit gives 90-97. Blink is not shown.
std::string SgrOfAttribute(uint8_t attr);

// The string from |last| (nullptr: the terminal shows an unknown picture) to
// |next|. Empty when nothing changed.
std::string RenderFrame(const TerminalFrame* last, const TerminalFrame& next,
                        const TerminalStyle& style = TerminalStyle());

// Gives the terminal its state back: colours reset, the cursor shown and on
// column 1 of the line below the 25 rows of the screen (the terminal scrolls
// by a line when it has none), so that what the shell writes next never
// lands inside the picture. The same at the end, on a fault and on Ctrl-Z.
inline constexpr char kTerminalReset[] = "\x1b[0m\x1b[?25h\x1b[25;1H\r\n";

// The mirror as the program keeps it: the frame the terminal shows and the
// descriptor and style it is written with.
struct TerminalMirror {
  int fd = 1;
  TerminalStyle style;
  bool painted = false;
  TerminalFrame shown;
};

// Brings the terminal up to date with |c| in one write; nothing is written
// when nothing changed.
void PresentConsole(TerminalMirror* m, const Console& c);

#endif  // PENMARK_PLATFORM_TERMINAL_H_
