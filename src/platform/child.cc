#include "platform/child.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "platform/process.h"
#include "platform/syscalls.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The longest sleep of one pass of a wait: the shell's exit, and the end
// of its group, are seen within it.
constexpr int kStepMs = 10;
// When the shell has exited, at most this many more reads of what it and
// its group wrote (a member that keeps writing must not hold the run).
constexpr int kDrainReads = 16;
// The path the shell searches when PATH is not set.
constexpr char kDefaultPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

int MsUntil(Clock::time_point t) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(t - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

void Sleep(int ms) {
  struct timespec ts{0, ms * 1000000L};
  nanosleep(&ts, nullptr);
}

void Close(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// Both ends close on exec; the child gets its ends as 0, 1 and 2 only.
bool OpenPipe(int* readEnd, int* writeEnd) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  *readEnd = fds[0];
  *writeEnd = fds[1];
  return true;
}

// True once the shell |pid| has ended; it is reaped then, its status in
// |status|.
bool Reaped(pid_t pid, int* status) {
  for (;;) {
    const pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    // Reaped elsewhere (no child of that number): it has ended, how is
    // not known, so not as a success.
    if (r < 0 && errno == ECHILD) {
      *status = -1;
      return true;
    }
    return false;
  }
}

// A process of the group |group| is still there (or one that this program
// may not signal).
bool GroupThere(pid_t group) { return kill(-group, 0) == 0 || errno == EPERM; }

// Reaps the members of |group| that have become this program's children
// and ended (see TakeOrphans), once the shell itself is reaped: a dead
// member is then no longer counted as there.
void ReapGroup(pid_t group) {
  int status = 0;
  while (waitpid(-group, &status, WNOHANG) > 0) {
  }
}

// While the command runs, what its shell leaves behind when it ends is
// handed to this program instead of to the system's first process, so the
// program sees it end and reaps it at once (a first process may reap its
// adopted children only now and then).
void TakeOrphans(bool on) {
#ifdef PR_SET_CHILD_SUBREAPER
  prctl(PR_SET_CHILD_SUBREAPER, on ? 1 : 0, 0, 0, 0);
#else
  (void)on;
#endif
}

// Takes one read of what the pipe holds (poll said it would not block)
// into |out|, up to kChildOutputMax bytes in all; the rest is read and
// dropped, so the command never waits on a full pipe. Closes |fd| at the
// end of the output.
void TakeOutput(int* fd, std::string* out) {
  char buf[4096];
  const ssize_t n = read(*fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    Close(fd);
    return;
  }
  const size_t room = kChildOutputMax - std::min(out->size(), kChildOutputMax);
  out->append(buf, std::min(static_cast<size_t>(n), room));
}

// What the pipe holds now, without waiting.
void DrainOutput(int* fd, std::string* out) {
  for (int i = 0; i < kDrainReads && *fd >= 0; ++i) {
    struct pollfd p{*fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return;
    TakeOutput(fd, out);
  }
}

// Ends the process group |group|, whose leader is the shell: SIGTERM, and
// SIGKILL to whatever of it is still there |graceMs| later. The shell is
// reaped (|*reaped|, its status in |status|).
void EndGroup(pid_t group, int graceMs, bool* reaped, int* status) {
  kill(-group, SIGTERM);
  kill(-group, SIGCONT);
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(graceMs);
  for (;;) {
    if (!*reaped) *reaped = Reaped(group, status);
    // The group is empty once its leader is reaped and no member is left.
    if (*reaped) ReapGroup(group);
    if (*reaped && !GroupThere(group)) return;
    if (MsUntil(deadline) == 0) break;
    Sleep(kStepMs);
  }
  kill(-group, SIGKILL);
  while (!*reaped) {
    const pid_t r = waitpid(group, status, 0);
    *reaped = r == group || (r < 0 && errno != EINTR);
  }
  // The killed members die at once; what of them becomes this program's
  // is reaped.
  const Clock::time_point killed = Clock::now() + std::chrono::milliseconds(graceMs);
  do {
    ReapGroup(group);
    if (!GroupThere(group)) return;
    Sleep(kStepMs);
  } while (MsUntil(killed) > 0);
}

bool Executable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// In the child, between fork and exec: only calls that are safe there.
// Every signal as the system sets it by default (a handler of the run's
// would be reset by exec anyway, but an ignored signal stays ignored), no
// signal held, a process group of its own.
[[noreturn]] void StartShell(char* const argv[], int in, int out, int report) {
  setpgid(0, 0);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(out, STDERR_FILENO);
  struct sigaction dfl;
  memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve("/bin/sh", argv, environ);
  const int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// Starts the shell; 0 or the reason it could not be started.
int Spawn(const std::string& command, int in, int out, pid_t* pid) {
  int reportRead = -1, reportWrite = -1;
  if (!OpenPipe(&reportRead, &reportWrite)) return errno;
  std::string name = "sh", flag = "-c", text = command;
  char* argv[] = {name.data(), flag.data(), text.data(), nullptr};
  // No handler of the run's may run in the child before it has set the
  // defaults.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  *pid = fork();
  if (*pid == 0) StartShell(argv, in, out, reportWrite);
  const int forkError = errno;
  sigprocmask(SIG_SETMASK, &before, nullptr);
  Close(&reportWrite);
  if (*pid < 0) {
    Close(&reportRead);
    return forkError;
  }
  setpgid(*pid, *pid);  // the child does the same: whichever comes first
  // The report pipe closes at the exec; before it, the child says why not.
  int error = 0;
  ssize_t n;
  do {
    n = read(reportRead, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  Close(&reportRead);
  if (n != sizeof error) return 0;
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }
  return error;
}

}  // namespace

ChildResult RunShellCommand(const std::string& command, std::string_view input,
                            const ChildLimits& limits) {
  ChildResult r;
  if (input.size() > PIPE_BUF) {
    r.error = E2BIG;
    return r;
  }
  int inRead = -1, inWrite = -1, outRead = -1, outWrite = -1;
  if (!OpenPipe(&inRead, &inWrite) || !OpenPipe(&outRead, &outWrite)) {
    r.error = errno;
    Close(&inRead);
    Close(&inWrite);
    return r;
  }
  // The input waits in the pipe, then end of file: a command that exits
  // without reading it never meets a closed pipe.
  const bool written = WriteAll(inWrite, input.data(), input.size());
  const int writeError = errno;
  Close(&inWrite);
  pid_t pid = -1;
  TakeOrphans(true);
  const int spawnError = written ? Spawn(command, inRead, outWrite, &pid) : writeError;
  Close(&inRead);
  Close(&outWrite);
  if (spawnError != 0) {
    TakeOrphans(false);
    r.error = spawnError;
    Close(&outRead);
    return r;
  }

  int status = 0;
  bool reaped = false;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.finishMs);
  // A stop request can only arrive while the wait sleeps, so none is missed.
  sigset_t before;
  HoldStopSignals(&before);
  for (;;) {
    reaped = Reaped(pid, &status);
    if (reaped) break;
    if (gStopSignal != 0) {
      r.end = ChildEnd::kStopped;
      r.signal = gStopSignal;
      break;
    }
    const int left = MsUntil(deadline);
    if (left == 0) {
      r.end = ChildEnd::kTimedOut;
      break;
    }
    struct pollfd p{outRead, POLLIN, 0};
    const struct timespec step{0, std::min(left, kStepMs) * 1000000L};
    if (ppoll(&p, 1, &step, &before) > 0 && p.revents != 0) TakeOutput(&outRead, &r.output);
  }
  ReleaseStopSignals(before);

  if (reaped) {
    if (WIFSIGNALED(status)) {
      r.end = ChildEnd::kSignalled;
      r.signal = WTERMSIG(status);
    } else {
      r.end = ChildEnd::kExited;
      r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    DrainOutput(&outRead, &r.output);
    // What the shell started and left running goes with it.
    ReapGroup(pid);
    if (GroupThere(pid)) EndGroup(pid, limits.graceMs, &reaped, &status);
  } else {
    EndGroup(pid, limits.graceMs, &reaped, &status);
  }
  TakeOrphans(false);
  Close(&outRead);
  return r;
}

bool FoundOnPath(std::string_view name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string_view::npos) return Executable(std::string(name));
  const char* path = getenv("PATH");
  std::string_view dirs = path ? path : kDefaultPath;
  for (;;) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    // An empty entry is the current directory.
    if (Executable((dir.empty() ? std::string(".") : std::string(dir)) + "/" + std::string(name)))
      return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}
