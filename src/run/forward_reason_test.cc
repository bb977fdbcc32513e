/*
 * Compares the whole text of ForwardReason for hand-made results, so no command is started and no
 * terminal is needed. It covers the ends of a forward command, the failures without one, and the
 * cutting of a long output line.
 */
#include "run/forward_reason.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

namespace {

// The three numbers are all int, so the compiler does not notice a swapped pair: exit code,
// signal, then error. A row gives 0 or -1 for those its |how| does not use.
ForwardResult Result(ForwardResult::How how, int exitCode, int signal, int error, std::string output) {
  ForwardResult r;
  r.how = how;
  r.exitCode = exitCode;
  r.signal = signal;
  r.error = error;
  r.output = std::move(output);
  return r;
}

TEST(ForwardReason, SaysWhatKeptTheKeysBack) {
  using How = ForwardResult::How;
  // The texts for signals and errors come from the system and must match word for word. The "10
  // seconds" follows kForwardCommandSeconds, and the output "waiting..." in that row shows that a
  // timeout leaves the output out.
  const struct {
    ForwardResult r;
    const char* reason;
  } cases[] = {
      {Result(How::kExited, 1, 0, 0, "can't find session: bbs\nmore\n"),
       "the forward command ended with exit code 1: can't find session: bbs"},
      {Result(How::kExited, 3, 0, 0, ""), "the forward command ended with exit code 3"},
      // The first line that holds anything, without its blanks at the end;
      // a control byte shown as its picture, never sent to the terminal.
      {Result(How::kExited, 2, 0, 0, "\n  \r\n\x1b[31mred\tline  \nnext"),
       "the forward command ended with exit code 2: \u2190[31mred line"},
      {Result(How::kSignalled, -1, SIGSEGV, 0, ""),
       "the forward command was killed by signal 11 (Segmentation fault)"},
      {Result(How::kTimedOut, -1, 0, 0, "waiting..."),
       "the forward command did not finish within 10 seconds"},
      {Result(How::kStopped, -1, SIGTERM, 0, ""),
       "the forward command was ended by a stop request (SIGTERM)"},
      {Result(How::kNotStarted, -1, 0, EMFILE, ""),
       "the forward command could not be started: Too many open files"},
      {Result(How::kTerminalFailed, 0, 0, EIO, ""), "Input/output error"},
      {Result(How::kNoTerminal, 0, 0, 0, ""),
       "no terminal to type into (set FORWARDCMD= in PENMARK.CFG)"},
  };
  // A failure prints both strings, which is enough to tell the row.
  for (const auto& c : cases) EXPECT_EQ(ForwardReason(c.r), c.reason);
  // A long first line is cut.
  EXPECT_EQ(ForwardReason(Result(How::kExited, 1, 0, 0, std::string(5000, 'x'))),
            "the forward command ended with exit code 1: " + std::string(200, 'x'));
}

}  // namespace
