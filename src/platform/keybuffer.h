// The keyboard type-ahead buffer of this platform: the input queue of the
// controlling terminal, filled with the TIOCSTI request, so the program that
// reads the terminal next receives the keys as if they had been typed.
#ifndef PENMARK_PLATFORM_KEYBUFFER_H_
#define PENMARK_PLATFORM_KEYBUFFER_H_

#include <string>
#include <string_view>

// Puts each byte of |keys| in order into the input queue of the terminal
// |ttyPath| (the controlling terminal, "/dev/tty"). False, with the system's
// reason in |err|, when the terminal cannot be opened or refuses a byte.
bool StuffTerminalInput(std::string_view keys, std::string* err, const char* ttyPath = "/dev/tty");

#endif  // PENMARK_PLATFORM_KEYBUFFER_H_
