#include "platform/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/process.h"
#include "temp_dir.h"

namespace {

// Short limits, so that the ends past the limit do not take the test's
// time; the run's own limits are the defaults.
ChildLimits Short() {
  ChildLimits l;
  l.finishMs = 500;
  l.graceMs = 500;
  return l;
}

// Runs |body| in a child process and returns its exit code (-1 when killed).
template <typename F>
int InChild(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    body();
    _exit(99);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The process whose number the command wrote to |pidFile| is gone, not
// even a dead process waiting to be reaped: the runner reaps what the
// command leaves before it returns.
bool ProcessGone(const std::string& pidFile) {
  const std::string text = ReadFile(pidFile);
  if (text.empty()) return false;
  return !FileThere("/proc/" + std::to_string(std::atoi(text.c_str())) + "/stat");
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Child, TheCommandReadsExactlyTheInputAndThenTheEnd) {
  TempDir d;
  const ChildResult r = RunShellCommand("cat > " + d.path + "keys", " FWD\r");
  EXPECT_EQ(r.end, ChildEnd::kExited);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(ReadFile(d.path + "keys"), " FWD\r");
}

TEST(Child, ExitCodeAndBothOutputsAreCaught) {
  const ChildResult r = RunShellCommand("echo to out; echo to err >&2; exit 3", " FWD\r");
  EXPECT_EQ(r.end, ChildEnd::kExited);
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.output, "to out\nto err\n");
  // A command that exits without reading its input is no failure.
  EXPECT_EQ(RunShellCommand("exit 0", " FWD\r").exitCode, 0);
}

TEST(Child, MuchOutputNeitherBlocksTheCommandNorIsKeptWhole) {
  const ChildResult r = RunShellCommand("head -c 300000 /dev/zero | tr '\\0' x; echo; exit 5", "");
  EXPECT_EQ(r.end, ChildEnd::kExited);
  EXPECT_EQ(r.exitCode, 5);
  EXPECT_EQ(r.output, std::string(kChildOutputMax, 'x'));
}

TEST(Child, KilledBySignal) {
  const ChildResult r = RunShellCommand("kill -SEGV $$", "");
  EXPECT_EQ(r.end, ChildEnd::kSignalled);
  EXPECT_EQ(r.signal, SIGSEGV);
}

TEST(Child, PastTheLimitTheCommandAndWhatItStartedAreEnded) {
  TempDir d;
  const auto start = std::chrono::steady_clock::now();
  // A member that ends in order on SIGTERM is given the chance to.
  const std::string orderly = "(trap 'echo ended > " + d.path + "orderly; exit 0' TERM; "
                              "while :; do sleep 0.05; done) & ";
  const ChildResult r = RunShellCommand(orderly + "echo $$ > " + d.path + "shell; sleep 60 & echo $! > " +
                                            d.path + "background; sleep 60",
                                        "", Short());
  EXPECT_LT(SecondsSince(start), 30.0);  // not the minute of the sleeps
  EXPECT_EQ(r.end, ChildEnd::kTimedOut);
  EXPECT_TRUE(ProcessGone(d.path + "shell"));
  EXPECT_TRUE(ProcessGone(d.path + "background"));
  EXPECT_EQ(ReadFile(d.path + "orderly"), "ended\n");
}

TEST(Child, ACommandThatIgnoresSigtermIsKilled) {
  TempDir d;
  const ChildResult r =
      RunShellCommand("trap '' TERM; sleep 60 & echo $! > " + d.path + "background; sleep 60", "", Short());
  EXPECT_EQ(r.end, ChildEnd::kTimedOut);
  EXPECT_TRUE(ProcessGone(d.path + "background"));
}

TEST(Child, WhatTheShellLeavesRunningIsEndedAfterItExits) {
  TempDir d;
  const ChildResult r = RunShellCommand("sleep 60 & echo $! > " + d.path + "background", "", Short());
  EXPECT_EQ(r.end, ChildEnd::kExited);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(ProcessGone(d.path + "background"));
}

// The run ignores SIGPIPE and SIGXFSZ, catches the stop signals and holds
// them at times; the command gets none of that, a process group of its
// own, and the environment of the run.
TEST(Child, TheCommandHasDefaultSignalsAGroupOfItsOwnAndTheEnvironment) {
  const int code = InChild([] {
    InstallRunSignals();
    signal(SIGUSR1, SIG_IGN);
    sigset_t held;
    HoldStopSignals(&held);
    setenv("PENMARK_CHILD_TEST", "from the run", 1);
    // The test's process itself ignores and holds signals now.
    const ChildResult own = RunShellCommand("grep -E '^Sig(Blk|Ign):' /proc/$PPID/status", "");
    if (own.output.find("SigBlk:\t0000000000000000") != std::string::npos ||
        own.output.find("SigIgn:\t0000000000000000") != std::string::npos)
      _exit(2);
    const ChildResult r = RunShellCommand(
        "grep -E '^Sig(Blk|Ign):' /proc/self/status; read _ _ _ _ group _ < /proc/self/stat; "
        "[ \"$group\" = $$ ] && echo own group; echo \"$PENMARK_CHILD_TEST\"",
        "");
    if (r.end != ChildEnd::kExited || r.exitCode != 0) _exit(3);
    _exit(r.output == "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\nown group\nfrom the run\n"
              ? 0
              : 4);
  });
  EXPECT_EQ(code, 0);
}

TEST(Child, AStopRequestEndsTheCommandAndWhatItStarted) {
  TempDir d;
  const std::string background = d.path + "background";
  const int code = InChild([&] {
    InstallRunSignals();
    // The command asks the run to stop, as SIGTERM from outside would.
    const ChildResult r =
        RunShellCommand("sleep 60 & echo $! > " + background + "; kill -TERM $PPID; sleep 60", "");
    _exit(r.end == ChildEnd::kStopped && r.signal == SIGTERM ? 0 : 1);
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(ProcessGone(background));
}

TEST(Child, ACommandThatCannotBeStartedSaysWhy) {
  const int code = InChild([] {
    struct rlimit few{16, 16};
    setrlimit(RLIMIT_NOFILE, &few);
    while (open("/dev/null", O_RDONLY) >= 0) {
    }
    const ChildResult r = RunShellCommand("true", "");
    _exit(r.end == ChildEnd::kNotStarted && r.error == EMFILE ? 0 : 1);
  });
  EXPECT_EQ(code, 0);
  const ChildResult big = RunShellCommand("true", std::string(100000, 'x'));
  EXPECT_EQ(big.end, ChildEnd::kNotStarted);
  EXPECT_EQ(big.error, E2BIG);
}

TEST(Child, FoundOnPath) {
  EXPECT_TRUE(FoundOnPath("sh"));
  EXPECT_TRUE(FoundOnPath("/bin/sh"));
  EXPECT_FALSE(FoundOnPath("no-such-program-anywhere"));
  EXPECT_FALSE(FoundOnPath("/etc/passwd"));  // there, but no program
  EXPECT_FALSE(FoundOnPath(""));
  TempDir d;
  WriteFile(d.path + "forwarder", "#!/bin/sh\n");
  WriteFile(d.path + "notes", "text\n");
  chmod((d.path + "forwarder").c_str(), 0755);
  const char* path = getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", ("/nonexistent:" + d.path).c_str(), 1);
  EXPECT_TRUE(FoundOnPath("forwarder"));
  EXPECT_FALSE(FoundOnPath("notes"));
  EXPECT_FALSE(FoundOnPath("sh"));
  setenv("PATH", saved.c_str(), 1);
}

}  // namespace
