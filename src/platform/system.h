// The real machine behind the Platform seam: the local clock, the terminal
// (its keyboard in raw mode and the mirror of the text screen), standard
// output and error, TIOCSTI on /dev/tty, and the signals that end a run.
#ifndef PENMARK_PLATFORM_SYSTEM_H_
#define PENMARK_PLATFORM_SYSTEM_H_

#include <string>

#include "pc/machine.h"

// Fills |p| with the real machine, in the mode the caller decided (see
// ScreenModeWanted). In plain mode no escape
// sequence and no BEL is ever written and standard input is never read; in
// screen mode the keyboard is standard input when that is a terminal of the
// foreground.
void InitSystemMachine(Machine* p, bool screenMode);

// Screen mode: standard output is a terminal of at least 80 x 25 and TERM is
// set and not "dumb". Otherwise plain mode. Decided once, before any output.
// A terminal that is only too small is said in |why| ("penmark: the status
// screen needs 80 x 25; this terminal is 80 x 24" and a newline), so that
// plain mode on it is no surprise.
bool ScreenModeWanted(std::string* why);

// Standard output is a terminal (of any size).
bool StandardOutputIsTerminal();

#endif  // PENMARK_PLATFORM_SYSTEM_H_
