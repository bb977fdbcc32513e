// A command of the operator's, run as a child process: `/bin/sh -c` with a
// few bytes on its standard input and then end of file, in a process group
// of its own, with the environment of the program, default signal handling
// and an empty signal mask (the run ignores and holds signals; the command
// must not inherit that). Its standard output and error go into one pipe
// that the program reads, so nothing of them reaches the screen.
//
// The command has a time limit. When it runs past it, or a stop request
// arrives while it runs, its whole process group is ended: SIGTERM (and
// SIGCONT, so that a stopped member takes it), SIGKILL when anything of it
// is still there a grace time later. After the shell has exited, anything
// still in its group is ended the same way, so no process of the command is
// left behind.
#ifndef PENMARK_PLATFORM_CHILD_H_
#define PENMARK_PLATFORM_CHILD_H_

#include <cstddef>
#include <string>
#include <string_view>

enum class ChildEnd {
  kExited,      // the shell exited by itself, with |exitCode|
  kSignalled,   // the shell was killed by |signal| from elsewhere
  kTimedOut,    // still running at the time limit; ended
  kStopped,     // a stop request (|signal|) arrived while it ran; ended
  kNotStarted,  // a pipe or the start failed, for the reason |error| (errno)
};

struct ChildResult {
  ChildEnd end = ChildEnd::kNotStarted;
  int exitCode = -1;
  int signal = 0;
  int error = 0;
  // Standard output and error as they came, at most kChildOutputMax bytes.
  std::string output;
};

constexpr size_t kChildOutputMax = 4096;

struct ChildLimits {
  int finishMs = 10000;  // from the start to the shell's exit
  int graceMs = 1000;    // from SIGTERM to SIGKILL
};

// Runs |command| as above. |input| must fit a pipe without a reader
// (PIPE_BUF bytes); it is in the pipe before the shell starts, so the
// command may exit without reading it.
ChildResult RunShellCommand(const std::string& command, std::string_view input,
                            const ChildLimits& limits = ChildLimits());

// A search of PATH as the shell makes it finds |name| as an executable
// file; a name with a "/" in it is that path.
bool FoundOnPath(std::string_view name);

#endif  // PENMARK_PLATFORM_CHILD_H_
