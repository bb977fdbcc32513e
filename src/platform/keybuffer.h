// The keyboard type-ahead buffer of this platform: the forward keys handed
// to the host in one of two ways.
//
// - A forward command (FORWARDCMD= or --forward-command): the keys go to it
//   on its standard input (RunShellCommand), and it hands them on in the
//   host's own way (a terminal multiplexer's send-keys, a monitor socket).
// - Without one, the input queue of the controlling terminal, filled with
//   the TIOCSTI request, so the program that reads the terminal next
//   receives the keys as if they had been typed.
//
// When the keys cannot be delivered, the result says why: no terminal, a
// system that refuses TIOCSTI, how the command ended, or the system's
// errno.
#ifndef PENMARK_PLATFORM_KEYBUFFER_H_
#define PENMARK_PLATFORM_KEYBUFFER_H_

#include <string>
#include <string_view>

#include "core/forward_result.h"
#include "platform/child.h"

// The seconds a forward command has to exit.
constexpr int kForwardCommandSeconds = 10;

// Hands |keys| over: to |command| when it is not empty (never to the
// terminal then), else into the controlling terminal. False, with what kept
// them back in |result|, when they could not be delivered.
bool HandForwardKeys(std::string_view keys, const std::string& command, ForwardResult* result);

// Puts each byte of |keys| in order into the input queue of the terminal
// |ttyPath| (the controlling terminal, "/dev/tty"). False, with what kept
// them back in |result|, when the terminal cannot be opened or refuses a
// byte.
bool StuffTerminalInput(std::string_view keys, ForwardResult* result,
                        const char* ttyPath = "/dev/tty");

// Whether this process could type into |ttyPath| now, found out without
// typing anything: false with what StuffTerminalInput would meet when there
// is no terminal or the system refuses the request.
bool TerminalInputPossible(ForwardResult* result, const char* ttyPath = "/dev/tty");

#endif  // PENMARK_PLATFORM_KEYBUFFER_H_
