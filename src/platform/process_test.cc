/*
 * Exercises the signal handlers in forked children, because dispositions, masks and the noted stop
 * signal belong to the whole process and would leak into later tests. A child reports a failed
 * step by its own exit code, or dies of the signal under test. For the terminal guard, the parent
 * compares the pty's settings and reads what the handler wrote to a pipe.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace {

// Runs |body| in a child process and returns its wait status.
template <typename F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

TEST(RunSignals, StopSignalsAreRequestsAndTheFirstOneCounts) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    int status = InChild([sig] {
      InstallRunSignals();
      // Both signals would kill by default; here they must be ignored and not count as stop
      // requests.
      raise(SIGXFSZ);
      raise(SIGPIPE);
      if (StopSignalPending()) _exit(10);
      raise(sig);
      if (gStopSignal != sig) _exit(11);
      // The second signal always differs from the first: SIGHUP after SIGTERM, SIGTERM after the
      // others.
      raise(sig == SIGTERM ? SIGHUP : SIGTERM);
      if (gStopSignal != sig) _exit(12);
      _exit(0);
    });
    ASSERT_TRUE(WIFEXITED(status)) << StopSignalName(sig) << " killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << StopSignalName(sig);
  }
  EXPECT_STREQ(StopSignalName(SIGINT), "SIGINT");
  EXPECT_STREQ(StopSignalName(SIGQUIT), "SIGQUIT");
}

TEST(RunSignals, HeldStopSignalsArriveWhenReleased) {
  int status = InChild([] {
    InstallRunSignals();
    sigset_t before;
    HoldStopSignals(&before);
    raise(SIGINT);
    if (StopSignalPending()) _exit(10);
    // A pending signal that becomes unblocked is delivered before sigprocmask returns, so the flag
    // can be checked at once.
    ReleaseStopSignals(before);
    if (gStopSignal != SIGINT) _exit(11);
    _exit(0);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RunSignals, AFaultGivesTheTerminalBackAndStillKills) {
  int master, slave, out[2];
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(pipe(out), 0);
  termios found;
  tcgetattr(slave, &found);
  int status = InChild([&] {
    static Keyboard k;
    OpenKeyboard(&k, slave);
    if (!KeyboardRaw(&k)) _exit(20);
    // The guard stores pointers to both settings, so they must still exist when abort runs the
    // handler.
    GuardTerminal(slave, &k.saved, &k.rawSettings, out[1]);
    abort();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  termios after;
  tcgetattr(slave, &after);
  EXPECT_EQ(after.c_lflag, found.c_lflag);
  EXPECT_EQ(after.c_iflag, found.c_iflag);
  // The child's copy went with it; closing this one lets the read end even if nothing was written.
  close(out[1]);
  char buf[64];
  ssize_t n = read(out[0], buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), kTerminalReset);

  // Once the terminal has been given back, a fault leaves it alone.
  int out2[2];
  ASSERT_EQ(pipe(out2), 0);
  status = InChild([&] {
    termios raw = found;
    GuardTerminal(slave, &raw, &raw, out2[1]);
    ReleaseTerminalGuard();
    abort();
  });
  EXPECT_TRUE(WIFSIGNALED(status));
  close(out2[1]);
  // The fault handler is still installed after the release, but finds the guard disarmed: end of
  // file, no reset bytes.
  EXPECT_EQ(read(out2[0], buf, sizeof buf), 0);
  close(out[0]);
  close(out2[0]);
  close(master);
  close(slave);
}

}  // namespace
