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

constexpr char kNoTerminal[] = "no terminal to type into (set FORWARDCMD= in PENMARK.CFG)";
constexpr char kRefused[] =
    "this system refuses to type into a terminal (dev.tty.legacy_tiocsti is 0; "
    "set FORWARDCMD= in PENMARK.CFG)";

// Kernels may refuse TIOCSTI to processes without CAP_SYS_ADMIN.
bool TiocstiRefused() {
  std::ifstream f("/proc/sys/dev/tty/legacy_tiocsti");
  int on = 1;
  return (f >> on) && on == 0 && geteuid() != 0;
}

TEST(KeyBuffer, KeysReachTheInputQueueOfTheControllingTerminal) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios raw;
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  const std::string name = ttyname(slave);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // A session of its own whose controlling terminal is the pty.
    setsid();
    int tty = open(name.c_str(), O_RDWR);
    if (tty < 0) _exit(2);
    std::string err;
    bool ok = StuffTerminalInput(" FWD\r", &err);
    std::string report = (ok ? "ok" : "failed: ") + err;
    ssize_t ignored = write(pipeFds[1], report.data(), report.size());
    (void)ignored;
    _exit(0);
  }
  close(pipeFds[1]);
  int status;
  waitpid(pid, &status, 0);
  char buf[256];
  ssize_t n = read(pipeFds[0], buf, sizeof buf);
  const std::string report(buf, n > 0 ? size_t(n) : 0);
  close(pipeFds[0]);
  if (TiocstiRefused()) {
    EXPECT_EQ(report, "failed: " + std::string(kRefused));
  } else {
    EXPECT_EQ(report, "ok");
    std::string typed;
    struct pollfd p{slave, POLLIN, 0};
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

TEST(KeyBuffer, NoTerminalSaysWhatToDoAndOtherFailuresGiveTheSystemsReason) {
  std::string err;
  // No /dev/tty at all, and no controlling terminal (as under cron).
  EXPECT_FALSE(StuffTerminalInput("x", &err, "/nonexistent/tty"));
  EXPECT_EQ(err, kNoTerminal);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    std::string why;
    _exit(!StuffTerminalInput("x", &why) && why == kNoTerminal ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // A file that is no terminal refuses the request.
  err.clear();
  EXPECT_FALSE(StuffTerminalInput("x", &err, "/dev/null"));
  EXPECT_EQ(err, strerror(ENOTTY));
  // The look of --check gives the same reasons, typing nothing.
  EXPECT_FALSE(TerminalInputPossible(&err, "/nonexistent/tty"));
  EXPECT_EQ(err, kNoTerminal);
  EXPECT_FALSE(TerminalInputPossible(&err, "/dev/null"));
  EXPECT_EQ(err, strerror(ENOTTY));
}

TEST(KeyBuffer, TheLookOfTheCheckTypesNothing) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string err;
  const bool possible = TerminalInputPossible(&err, ttyname(slave));
  EXPECT_EQ(possible, !TiocstiRefused()) << err;
  if (!possible) {
    EXPECT_EQ(err, kRefused);
  }
  struct pollfd p{slave, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 100), 0);
  close(master);
  close(slave);
}

TEST(KeyBuffer, ReasonsOfAForwardCommand) {
  auto result = [](ChildEnd end, int exitCode, int signal, int error, std::string output) {
    ChildResult r;
    r.end = end;
    r.exitCode = exitCode;
    r.signal = signal;
    r.error = error;
    r.output = std::move(output);
    return r;
  };
  const struct {
    ChildResult r;
    const char* reason;
  } cases[] = {
      {result(ChildEnd::kExited, 1, 0, 0, "can't find session: bbs\nmore\n"),
       "the forward command ended with exit code 1: can't find session: bbs"},
      {result(ChildEnd::kExited, 3, 0, 0, ""), "the forward command ended with exit code 3"},
      // The first line that holds anything, without its blanks at the end;
      // a control byte shown as its picture, never sent to the terminal.
      {result(ChildEnd::kExited, 2, 0, 0, "\n  \r\n\x1b[31mred\tline  \nnext"),
       "the forward command ended with exit code 2: \u2190[31mred line"},
      {result(ChildEnd::kSignalled, -1, SIGSEGV, 0, ""),
       "the forward command was killed by signal 11 (Segmentation fault)"},
      {result(ChildEnd::kTimedOut, -1, 0, 0, "waiting..."),
       "the forward command did not finish within 10 seconds"},
      {result(ChildEnd::kStopped, -1, SIGTERM, 0, ""),
       "the forward command was ended by a stop request (SIGTERM)"},
      {result(ChildEnd::kNotStarted, -1, 0, EMFILE, ""),
       "the forward command could not be started: Too many open files"},
  };
  for (const auto& c : cases) EXPECT_EQ(ForwardCommandFailure(c.r), c.reason);
  // A long first line is cut.
  const std::string reason = ForwardCommandFailure(result(ChildEnd::kExited, 1, 0, 0, std::string(5000, 'x')));
  EXPECT_EQ(reason, "the forward command ended with exit code 1: " + std::string(200, 'x'));
}

TEST(KeyBuffer, WithACommandTheKeysGoToItAndNeverToTheTerminal) {
  TempDir d;
  std::string err;
  EXPECT_TRUE(HandForwardKeys(" FWD\r", "cat > " + d.path + "keys", &err)) << err;
  EXPECT_EQ(ReadFile(d.path + "keys"), " FWD\r");
  EXPECT_FALSE(HandForwardKeys(" FWD\r", "echo no server running on /tmp/x >&2; exit 1", &err));
  EXPECT_EQ(err, "the forward command ended with exit code 1: no server running on /tmp/x");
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
    std::string why;
    _exit(HandForwardKeys(" FWD\r", "exit 4", &why) ? 3 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  struct pollfd p{slave, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 100), 0) << "keys reached the terminal";
  close(master);
  close(slave);
}

}  // namespace
