#include "platform/keybuffer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "pc/codepage.h"
#include "platform/process.h"
#include "platform/syscalls.h"

namespace {

constexpr char kNoTerminal[] = "no terminal to type into (set FORWARDCMD= in PENMARK.CFG)";
constexpr char kRefused[] =
    "this system refuses to type into a terminal (dev.tty.legacy_tiocsti is 0; "
    "set FORWARDCMD= in PENMARK.CFG)";
// Since Linux 6.2 this setting can refuse TIOCSTI to every process without
// CAP_SYS_ADMIN; without the file the request is always allowed.
constexpr char kLegacyTiocsti[] = "/proc/sys/dev/tty/legacy_tiocsti";
constexpr int kCapSysAdmin = 21;
// How much of the command's first line the reason shows.
constexpr size_t kFirstLineMax = 200;

bool LegacyTiocstiOff() {
  std::ifstream f(kLegacyTiocsti);
  int on = 1;
  return (f >> on) && on == 0;
}

// The process holds CAP_SYS_ADMIN, which TIOCSTI is never refused to.
bool HasSysAdmin() {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (caps >> kCapSysAdmin) & 1;
  }
  return false;
}

// The reason when the terminal cannot be opened: none to have (no
// controlling terminal, or no /dev/tty at all), or the system's.
std::string OpenFailure(int error) {
  if (error == ENXIO || error == ENOENT) return kNoTerminal;
  return strerror(error);
}

// The first line of the command's output that holds anything, cut short;
// control bytes shown as their code page 437 pictures, as everywhere in the
// program's reports.
std::string FirstLine(const std::string& output) {
  size_t start = 0;
  for (;;) {
    size_t end = output.find_first_of("\r\n", start);
    if (end == std::string::npos) end = output.size();
    if (output.find_first_not_of(" \t", start) < end || end == output.size()) {
      std::string line;
      std::string_view text = std::string_view(output).substr(start, end - start);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
      text = text.substr(0, kFirstLineMax);
      for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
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

std::string WithOutput(std::string reason, const ChildResult& r) {
  const std::string line = FirstLine(r.output);
  return line.empty() ? reason : reason + ": " + line;
}

}  // namespace

std::string ForwardCommandFailure(const ChildResult& r) {
  switch (r.end) {
    case ChildEnd::kExited:
      return WithOutput("the forward command ended with exit code " + std::to_string(r.exitCode), r);
    case ChildEnd::kSignalled:
      return WithOutput("the forward command was killed by signal " + std::to_string(r.signal) + " (" +
                            strsignal(r.signal) + ")",
                        r);
    case ChildEnd::kTimedOut:
      return "the forward command did not finish within " + std::to_string(kForwardCommandSeconds) +
             " seconds";
    case ChildEnd::kStopped:
      return std::string("the forward command was ended by a stop request (") +
             StopSignalName(r.signal) + ")";
    case ChildEnd::kNotStarted:
      break;
  }
  return "the forward command could not be started: " + ErrorText(r.error);
}

bool HandForwardKeys(std::string_view keys, const std::string& command, std::string* err) {
  if (command.empty()) return StuffTerminalInput(keys, err);
  ChildLimits limits;
  limits.finishMs = kForwardCommandSeconds * 1000;
  const ChildResult r = RunShellCommand(command, keys, limits);
  if (r.end == ChildEnd::kExited && r.exitCode == 0) return true;
  *err = ForwardCommandFailure(r);
  return false;
}

bool StuffTerminalInput(std::string_view keys, std::string* err, const char* ttyPath) {
  int fd = OpenRetrying(ttyPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *err = OpenFailure(errno);
    return false;
  }
  bool ok = true;
  for (char c : keys) {
    if (ioctl(fd, TIOCSTI, &c) != 0) {
      const int error = errno;
      *err = error == EIO && LegacyTiocstiOff() ? kRefused : strerror(error);
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}

bool TerminalInputPossible(std::string* reason, const char* ttyPath) {
  int fd = OpenRetrying(ttyPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *reason = OpenFailure(errno);
    return false;
  }
  const bool terminal = isatty(fd);
  const int error = errno;
  close(fd);
  if (!terminal) {
    *reason = strerror(error);
    return false;
  }
  if (LegacyTiocstiOff() && !HasSysAdmin()) {
    *reason = kRefused;
    return false;
  }
  return true;
}
