// The signals of a run and the last word on the terminal when the program
// dies. From the start of the run Ctrl-C and Ctrl-\ do not interrupt, a
// write over the file size limit fails instead of killing, a closed pipe
// gives a write error instead of killing, and SIGTERM and SIGHUP only ask
// the run to end at its next safe point. A program that dies of a fault
// (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) still gives the terminal back.
#ifndef PENMARK_PLATFORM_PROCESS_H_
#define PENMARK_PLATFORM_PROCESS_H_

#include <signal.h>
#include <termios.h>

// The terminating signal that has arrived (SIGTERM or SIGHUP), or 0.
extern volatile sig_atomic_t gStopSignal;

// A terminating signal asks the run to end. One read of a flag.
inline bool StopSignalPending() { return gStopSignal != 0; }

// Sets the dispositions of the run (above).
void InstallRunSignals();

// On a fault signal: |saved| put back on the terminal |termFd| (when >= 0),
// the reset of colours and cursor written to |outFd| (when >= 0), then the
// signal raised again with its default action. |saved| must stay valid.
void InstallCrashRestore(int termFd, const struct termios* saved, int outFd);
// The terminal has been given back: a fault from now on leaves it alone.
void ClearCrashRestore();

#endif  // PENMARK_PLATFORM_PROCESS_H_
