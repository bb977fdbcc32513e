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
// When the keys cannot be delivered the reason says what to do: no
// terminal, a system that refuses TIOCSTI (naming the setting), or how the
// command ended; any other failure gives the system's reason.
#ifndef PENMARK_PLATFORM_KEYBUFFER_H_
#define PENMARK_PLATFORM_KEYBUFFER_H_

#include <string>
#include <string_view>

#include "platform/child.h"

// The seconds a forward command has to exit.
constexpr int kForwardCommandSeconds = 10;

// Hands |keys| over: to |command| when it is not empty (never to the
// terminal then), else into the controlling terminal. False, with the
// reason in |err|, when they could not be delivered.
bool HandForwardKeys(std::string_view keys, const std::string& command, std::string* err);

// Puts each byte of |keys| in order into the input queue of the terminal
// |ttyPath| (the controlling terminal, "/dev/tty"). False, with the reason
// in |err|, when the terminal cannot be opened or refuses a byte.
bool StuffTerminalInput(std::string_view keys, std::string* err, const char* ttyPath = "/dev/tty");

// Whether this process could type into |ttyPath| now, found out without
// typing anything: false with the reason that StuffTerminalInput would give
// when there is no terminal or the system refuses the request.
bool TerminalInputPossible(std::string* reason, const char* ttyPath = "/dev/tty");

// The reason for a forward command that did not exit with 0 in time.
std::string ForwardCommandFailure(const ChildResult& r);

#endif  // PENMARK_PLATFORM_KEYBUFFER_H_
