// The signals of a run and the terminal when the program cannot give it back
// in order.
//
// From the start of the run SIGTERM, SIGHUP, SIGINT (Ctrl-C) and SIGQUIT
// (Ctrl-\) only ask the run to end at its next safe point, a write over the
// file size limit fails instead of killing, a closed pipe gives a write
// error instead of killing, and the breaking of a lease (SIGIO) is noted. While the terminal is guarded, Ctrl-Z (SIGTSTP)
// gives it back before the process stops, SIGCONT takes it again and asks
// for the whole screen to be drawn anew, and a program that dies of a fault
// (SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL) still gives it back.
#ifndef PENMARK_PLATFORM_PROCESS_H_
#define PENMARK_PLATFORM_PROCESS_H_

#include <signal.h>
#include <termios.h>

#include "platform/signals.h"

// The first stop request that has arrived (its signal number), or 0.
extern volatile sig_atomic_t gStopSignal;

// A stop request has arrived. One read of a flag.
inline bool StopSignalPending() { return gStopSignal != 0; }


// Sets the dispositions of the run (above).
void InstallRunSignals();

// A lease that this process holds was broken since the last ClearLeaseBreak:
// another process asked to open the file for writing. One read of a flag.
void ClearLeaseBreak();
bool LeaseBreakNoted();

// Guards the terminal: |found| is what is put back on |termFd| (when >= 0)
// at a fault or a stop, |raw| what is set again after a stop; the reset of
// colours and cursor goes to |outFd| (when >= 0). Both settings must stay
// valid until ReleaseTerminalGuard.
void GuardTerminal(int termFd, const struct termios* found, const struct termios* raw, int outFd);
// The terminal has been given back: faults and stops leave it alone from now on.
void ReleaseTerminalGuard();
// True once after each continue of the stopped process: what the terminal
// shows is no longer what the program drew.
bool TakeContinued();

// Holds the stop signals and Ctrl-Z off; |before| is the mask to give back.
void HoldStopSignals(sigset_t* before);
void ReleaseStopSignals(const sigset_t& before);

#endif  // PENMARK_PLATFORM_PROCESS_H_
