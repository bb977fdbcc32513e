#include "platform/keybuffer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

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
    EXPECT_EQ(report.rfind("failed: ", 0), 0u) << report;
    EXPECT_GT(report.size(), 8u);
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

TEST(KeyBuffer, NoTerminalGivesTheSystemsReason) {
  std::string err;
  EXPECT_FALSE(StuffTerminalInput("x", &err, "/nonexistent/tty"));
  EXPECT_EQ(err, "No such file or directory");
  // A file that is no terminal refuses the request.
  err.clear();
  EXPECT_FALSE(StuffTerminalInput("x", &err, "/dev/null"));
  EXPECT_FALSE(err.empty());
}

}  // namespace
