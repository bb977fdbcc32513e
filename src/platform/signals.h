// The names of signals, as the operator is told of them.
#ifndef PENMARK_PLATFORM_SIGNALS_H_
#define PENMARK_PLATFORM_SIGNALS_H_

#include <string>

// "SIGTERM", "SIGHUP", "SIGINT" or "SIGQUIT"; "a signal" for any other.
const char* StopSignalName(int sig);
// What the system calls the signal |sig| ("Killed", "Terminated").
std::string SignalDescription(int sig);

#endif  // PENMARK_PLATFORM_SIGNALS_H_
