/*
 * Checks both delivery routes against real pseudo-terminals, files and shell commands. Where a
 * controlling terminal matters, a forked child starts its own session, so the terminal the tests
 * run from is left alone. The child reports through a pipe or its exit status, and the parent
 * looks at the slave side for typed bytes. Expectations about TIOCSTI depend on whether the
 * running kernel refuses it.
 */
#include "platform/keybuffer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace {

using How = ForwardResult::How;

// Kernels may refuse TIOCSTI to processes without CAP_SYS_ADMIN.
bool TiocstiRefused() {
  std::ifstream f("/proc/sys/dev/tty/legacy_tiocsti");
  int on = 1;
  // Judges the privilege by the effective user ID, where the code under test reads the capability
  // mask.
  return (f >> on) && on == 0 && geteuid() != 0;
}

TEST(KeyBuffer, KeysReachTheInputQueueOfTheControllingTerminal) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw;
  tcgetattr(slave, &raw);
  // Without raw mode the line discipline could turn the final \r into \n and hold bytes back until
  // a line is complete.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const std::string name = ttyname(slave);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // A session of its own whose controlling terminal is the pty.
    setsid();
    // On Linux the first terminal a session leader opens without O_NOCTTY becomes its controlling
    // terminal, so /dev/tty now leads to this pty.
    int tty = open(name.c_str(), O_RDWR);
    if (tty < 0) _exit(2);
    ForwardResult r;
    bool ok = StuffTerminalInput(" FWD\r", &r);
    std::string report = ok ? "ok" : r.how == How::kRefused ? "refused" : "failed";
    ssize_t ignored = write(pipeFds[1], report.data(), report.size());
    (void)ignored;
    _exit(0);
  }
  // With the parent's write end closed, a child that exits without a report gives end of file
  // below instead of a read that blocks.
  close(pipeFds[1]);
  int status;
  waitpid(pid, &status, 0);
  char buf[256];
  ssize_t n = read(pipeFds[0], buf, sizeof buf);
  const std::string report(buf, n > 0 ? size_t(n) : 0);
  close(pipeFds[0]);
  if (TiocstiRefused()) {
    EXPECT_EQ(report, "refused");
  } else {
    EXPECT_EQ(report, "ok");
    std::string typed;
    struct pollfd p{slave, POLLIN, 0};
    // " FWD\r" is 5 bytes, which may come in pieces; a missing byte ends the wait after 5 seconds.
    while (typed.size() < 5 && poll(&p, 1, 5000) == 1) {
      ssize_t got = read(slave, buf, sizeof buf);
      if (got <= 0) break;
      typed.append(buf, size_t(got));
    }
    EXPECT_EQ(typed, " FWD\r");
  }
  close(master);
  close(slave);
}

TEST(KeyBuffer, NoTerminalIsToldApartFromTheSystemsOtherFailures) {
  ForwardResult r;
  // No /dev/tty at all, and no controlling terminal (as under cron).
  EXPECT_FALSE(StuffTerminalInput("x", &r, "/nonexistent/tty"));
  EXPECT_EQ(r.how, How::kNoTerminal);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    ForwardResult why;
    // After setsid the child has no controlling terminal, so opening /dev/tty fails. Status 0
    // needs both the failure and the right reason.
    _exit(!StuffTerminalInput("x", &why) && why.how == How::kNoTerminal ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A file that is no terminal refuses the request.
  r = ForwardResult();
  // /dev/null opens without trouble, so the error comes from the TIOCSTI request itself.
  EXPECT_FALSE(StuffTerminalInput("x", &r, "/dev/null"));
  EXPECT_EQ(r.how, How::kTerminalFailed);
  EXPECT_EQ(r.error, ENOTTY);
  // The look of --check finds the same, typing nothing.
  r = ForwardResult();
  EXPECT_FALSE(TerminalInputPossible(&r, "/nonexistent/tty"));
  EXPECT_EQ(r.how, How::kNoTerminal);
  r = ForwardResult();
  EXPECT_FALSE(TerminalInputPossible(&r, "/dev/null"));
  EXPECT_EQ(r.how, How::kTerminalFailed);
  EXPECT_EQ(r.error, ENOTTY);
}

TEST(KeyBuffer, TheLookOfTheCheckTypesNothing) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  ForwardResult r;
  const bool possible = TerminalInputPossible(&r, ttyname(slave));
  EXPECT_EQ(possible, !TiocstiRefused());
  if (!possible) {
    EXPECT_EQ(r.how, How::kRefused);
  }
  struct pollfd p{slave, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 100), 0);
  close(master);
  close(slave);
}

TEST(KeyBuffer, WithACommandTheKeysGoToItAndNeverToTheTerminal) {
  TempDir d;
  ForwardResult r;
  EXPECT_TRUE(HandForwardKeys(" FWD\r", "cat > " + d.path + "keys", &r));
  EXPECT_EQ(ReadFile(d.path + "keys"), " FWD\r");
  // The message goes to standard error, yet is expected in |output|, with its newline.
  EXPECT_FALSE(HandForwardKeys(" FWD\r", "echo no server running on /tmp/x >&2; exit 1", &r));
  EXPECT_EQ(r.how, How::kExited);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.output, "no server running on /tmp/x\n");
  // On a terminal that would take them: a failing command is not followed
  // by TIOCSTI.
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const std::string name = ttyname(slave);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    if (open(name.c_str(), O_RDWR) < 0) _exit(2);
    ForwardResult why;
    // Status 0 means the command's failure was passed on, 3 that it was taken for a delivery, and
    // 2 above that the pty could not be opened.
    _exit(HandForwardKeys(" FWD\r", "exit 4", &why) ? 3 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct pollfd p{slave, POLLIN, 0};
  // The slave is in raw mode, so even a single typed byte would make poll return 1 rather than
  // time out with 0.
  EXPECT_EQ(poll(&p, 1, 100), 0) << "keys reached the terminal";
  close(master);
  close(slave);
}

}  // namespace
