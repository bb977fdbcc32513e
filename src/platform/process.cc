#include "platform/process.h"

#include <string.h>
#include <unistd.h>

#include "platform/terminal.h"

volatile sig_atomic_t gStopSignal = 0;

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};

// What the fault handler needs, prepared beforehand: it may only make
// async-signal-safe calls.
volatile sig_atomic_t gCrashArmed = 0;
int gCrashTermFd = -1;
const struct termios* gCrashTermios = nullptr;
int gCrashOutFd = -1;

void OnStopSignal(int sig) { gStopSignal = sig; }

void OnFault(int sig) {
  if (gCrashArmed) {
    gCrashArmed = 0;
    if (gCrashTermFd >= 0 && gCrashTermios) tcsetattr(gCrashTermFd, TCSANOW, gCrashTermios);
    if (gCrashOutFd >= 0) {
      ssize_t ignored = write(gCrashOutFd, kTerminalReset, sizeof kTerminalReset - 1);
      (void)ignored;
    }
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

}  // namespace

void InstallRunSignals() {
  SetHandler(SIGINT, SIG_IGN, 0);
  SetHandler(SIGQUIT, SIG_IGN, 0);
  SetHandler(SIGXFSZ, SIG_IGN, 0);
  SetHandler(SIGPIPE, SIG_IGN, 0);
  // SA_RESTART: a signal in the middle of a file operation does not break it.
  SetHandler(SIGTERM, OnStopSignal, SA_RESTART);
  SetHandler(SIGHUP, OnStopSignal, SA_RESTART);
}

void InstallCrashRestore(int termFd, const struct termios* saved, int outFd) {
  gCrashArmed = 0;
  gCrashTermFd = termFd;
  gCrashTermios = saved;
  gCrashOutFd = outFd;
  gCrashArmed = 1;
  for (int sig : kFaultSignals) SetHandler(sig, OnFault, SA_RESETHAND);
}

void ClearCrashRestore() { gCrashArmed = 0; }
