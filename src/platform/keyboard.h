// The keyboard on a terminal: raw mode for the run, a poll for "a key is
// waiting", and one key per byte, except that an escape sequence of a
// function or cursor key (ESC "[" parameters final, or ESC "O" one
// character) is one extended key, kExtendedKey plus its final byte. ESC with
// nothing following within a short moment is the Esc key itself.
#ifndef PENMARK_PLATFORM_KEYBOARD_H_
#define PENMARK_PLATFORM_KEYBOARD_H_

#include <termios.h>

#include <cstddef>

struct Keyboard {
  int fd = -1;           // -1: no keyboard, no key is ever waiting
  bool ended = false;    // end of input or a read error: no more keys
  bool raw = false;      // the terminal is in raw mode
  struct termios saved = {};  // the terminal's settings as found
  struct termios rawSettings = {};  // the settings of the run
  // Bytes read but not yet handed out as keys.
  unsigned char held[64];
  size_t heldCount = 0;
  // How long the byte after ESC may take to count as part of a sequence.
  int sequenceMs = 40;
};

// Reads keys from |fd| (a terminal, or a pipe in tests).
void OpenKeyboard(Keyboard* k, int fd);

// Raw mode: no echo, no line editing, no flow control, CR kept as CR; the
// signal keys Ctrl-C, Ctrl-\ and Ctrl-Z still signal. The settings found are kept for
// KeyboardRestore. False when |fd| is not a terminal.
bool KeyboardRaw(Keyboard* k);
// Gives the terminal its settings back as found, keeping any typed-ahead
// input in its queue. Nothing when not in raw mode.
void KeyboardRestore(Keyboard* k);

// A key can be read without blocking.
bool KeyboardKeyWaiting(Keyboard* k);
// Reads one key; waits for one when none is waiting. 0 when input has ended.
int KeyboardReadKey(Keyboard* k);
// Waits up to |ms| milliseconds for input (or just sleeps without keyboard).
void KeyboardIdle(Keyboard* k, int ms);

#endif  // PENMARK_PLATFORM_KEYBOARD_H_
