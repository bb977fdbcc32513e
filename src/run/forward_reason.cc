#include "run/forward_reason.h"

#include <cstring>
#include <string_view>

#include "pc/codepage.h"
#include "platform/keybuffer.h"
#include "platform/signals.h"
#include "core/failure.h"
#include "platform/file.h"

namespace {

// How much of the command's first line the reason shows.
constexpr size_t kFirstLineMax = 200;

// The first line of the command's output that holds anything, cut short;
// control bytes shown as their code page 437 pictures, as everywhere in the
// program's reports.
std::string FirstLine(const std::string& output) {
  size_t start = 0;
  for (;;) {
    size_t end = output.find_first_of("\r\n", start);
    if (end == std::string::npos) end = output.size();
    // A line of blanks has its first other character at |end| or later and is passed. The test for
    // the end of the output stops the loop when nothing is found, also for empty output, and keeps
    // |start| within the string.
    if (output.find_first_not_of(" \t", start) < end || end == output.size()) {
      std::string line;
      std::string_view text = std::string_view(output).substr(start, end - start);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      // The limit counts bytes of the output before control bytes are replaced, so the text
      // returned can be longer.
      text = text.substr(0, kFirstLineMax);
      for (char c : text) {
        // With a signed char, bytes from 0x80 up would be negative and pass for control bytes; as
        // unsigned they are copied unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        // Tested first, since a tab is below 0x20 too and would become a picture.
        if (c == '\t')
          line += ' ';
        else if (u < 0x20 || u == 0x7F)
          AppendCp437AsUtf8(&line, u);
        else
          line += c;
      }
      return line;
    }
    start = end + 1;
  }
}

std::string WithOutput(std::string reason, const ForwardResult& r) {
  const std::string line = FirstLine(r.output);
  return line.empty() ? reason : reason + ": " + line;
}

}  // namespace

std::string ForwardReason(const ForwardResult& r) {
  using How = ForwardResult::How;
  switch (r.how) {
    case How::kDelivered:
      return "";
    case How::kNoTerminal:
      return "no terminal to type into (set FORWARDCMD= in PENMARK.CFG)";
    case How::kRefused:
      return "this system refuses to type into a terminal (dev.tty.legacy_tiocsti is 0; "
             "set FORWARDCMD= in PENMARK.CFG)";
    case How::kTerminalFailed:
      return ErrorText(r.error);
    case How::kExited:
      return WithOutput("the forward command ended with exit code " + std::to_string(r.exitCode), r);
    case How::kSignalled:
      return WithOutput("the forward command was killed by signal " + std::to_string(r.signal) +
                            " (" + SignalDescription(r.signal) + ")",
                        r);
    case How::kTimedOut:
      return "the forward command did not finish within " + std::to_string(kForwardCommandSeconds) +
             " seconds";
    case How::kStopped:
      return std::string("the forward command was ended by a stop request (") +
             StopSignalName(r.signal) + ")";
    case How::kNotStarted:
      break;
  }
  return "the forward command could not be started: " + ErrorText(r.error);
}
