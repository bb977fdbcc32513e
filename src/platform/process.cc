#include "platform/process.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "platform/terminal.h"

volatile sig_atomic_t gStopSignal = 0;

namespace {

volatile sig_atomic_t gLeaseBroken = 0;

constexpr int kStopSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

// What the handlers need, prepared beforehand: they may only make
// async-signal-safe calls.
volatile sig_atomic_t gGuardArmed = 0;
volatile sig_atomic_t gContinued = 0;
int gTermFd = -1;
const struct termios* gTermFound = nullptr;
const struct termios* gTermRaw = nullptr;
int gOutFd = -1;

void WriteQuietly(int fd, const char* bytes, size_t size) {
  ssize_t ignored = write(fd, bytes, size);
  (void)ignored;
}

// The terminal as it was found, and colours and cursor reset.
void GiveTerminalBack(const char* reset, size_t size) {
  if (gTermFd >= 0 && gTermFound) tcsetattr(gTermFd, TCSANOW, gTermFound);
  if (gOutFd >= 0) WriteQuietly(gOutFd, reset, size);
}

void OnStopSignal(int sig) {
  if (gStopSignal == 0) gStopSignal = sig;
}

void OnLeaseBreak(int) { gLeaseBroken = 1; }

void OnFault(int sig) {
  if (gGuardArmed) {
    gGuardArmed = 0;
    GiveTerminalBack(kTerminalReset, sizeof kTerminalReset - 1);
  }
  // The handler was installed with SA_RESETHAND: the default action follows
  // as soon as the handler returns and the signal is unblocked.
  raise(sig);
}

void SetHandler(int sig, void (*handler)(int), int flags) {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  sigaction(sig, &sa, nullptr);
}

// The terminal taken again: raw mode when the terminal is ours to set (the
// process belongs to its foreground), and the screen to be drawn anew.
void TakeTerminalAgain() {
  if (gGuardArmed && gTermFd >= 0 && gTermRaw && tcgetpgrp(gTermFd) == getpgrp())
    tcsetattr(gTermFd, TCSANOW, gTermRaw);
  gContinued = 1;
}

// Ctrl-Z: the terminal is given back, then the process stops as it would
// without this handler, and goes on from here when it is continued. (A
// process group without a shell to continue it, as a program started
// directly as a session's leader, is not stopped by the system: then the
// run just goes on.)
void OnSuspend(int) {
  const int savedErrno = errno;
  if (gGuardArmed) GiveTerminalBack(kTerminalReset, sizeof kTerminalReset - 1);
  SetHandler(SIGTSTP, SIG_DFL, 0);
  sigset_t suspend, before;
  sigemptyset(&suspend);
  sigaddset(&suspend, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &suspend, &before);
  raise(SIGTSTP);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  SetHandler(SIGTSTP, OnSuspend, SA_RESTART);
  TakeTerminalAgain();
  errno = savedErrno;
}

// Continued, after Ctrl-Z or a stop from outside.
void OnContinue(int) {
  const int savedErrno = errno;
  TakeTerminalAgain();
  errno = savedErrno;
}

}  // namespace

const char* StopSignalName(int sig) {
  switch (sig) {
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    default:
      return "a signal";
  }
}

std::string SignalDescription(int sig) { return strsignal(sig); }

void InstallRunSignals() {
  SetHandler(SIGXFSZ, SIG_IGN, 0);
  SetHandler(SIGPIPE, SIG_IGN, 0);
  SetHandler(SIGIO, OnLeaseBreak, SA_RESTART);
  // SA_RESTART: a signal in the middle of a file operation does not break it.
  for (int sig : kStopSignals) SetHandler(sig, OnStopSignal, SA_RESTART);
}

void GuardTerminal(int termFd, const struct termios* found, const struct termios* raw, int outFd) {
  gGuardArmed = 0;
  gTermFd = termFd;
  gTermFound = found;
  gTermRaw = raw;
  gOutFd = outFd;
  gGuardArmed = 1;
  for (int sig : kFaultSignals) SetHandler(sig, OnFault, SA_RESETHAND);
  SetHandler(SIGTSTP, OnSuspend, SA_RESTART);
  SetHandler(SIGCONT, OnContinue, SA_RESTART);
}

void ReleaseTerminalGuard() {
  gGuardArmed = 0;
  SetHandler(SIGTSTP, SIG_DFL, 0);
}

void ClearLeaseBreak() { gLeaseBroken = 0; }
bool LeaseBreakNoted() { return gLeaseBroken != 0; }

bool TakeContinued() {
  if (!gContinued) return false;
  gContinued = 0;
  return true;
}

void HoldStopSignals(sigset_t* before) {
  sigset_t hold;
  sigemptyset(&hold);
  for (int sig : kStopSignals) sigaddset(&hold, sig);
  sigaddset(&hold, SIGTSTP);
  sigprocmask(SIG_BLOCK, &hold, before);
}

void ReleaseStopSignals(const sigset_t& before) { sigprocmask(SIG_SETMASK, &before, nullptr); }
