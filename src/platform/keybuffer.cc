/*
 * Delivers the forward keys by one of two routes, picked once: the standard input of a shell
 * command, or a terminal's input queue filled byte by byte. A failing command is never followed by
 * the terminal. Each route opens or starts its target, and a failure is turned into a reason in
 * the caller's ForwardResult. TerminalInputPossible opens the terminal the same way but predicts
 * the refusal from the kernel setting and the process's capabilities, so it types nothing.
 */
#include "platform/keybuffer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/process.h"
#include "platform/syscalls.h"

namespace {

// Since Linux 6.2 this setting can refuse TIOCSTI to every process without
// CAP_SYS_ADMIN; without the file the request is always allowed.
constexpr char kLegacyTiocsti[] = "/proc/sys/dev/tty/legacy_tiocsti";
constexpr int kCapSysAdmin = 21;

bool LegacyTiocstiOff() {
  std::ifstream f(kLegacyTiocsti);
  int on = 1;
  // A failed number extraction can itself store 0 in |on|, so the stream is tested first: only a 0
  // really read counts as off.
  return (f >> on) && on == 0;
}

// The process holds CAP_SYS_ADMIN, which TIOCSTI is never refused to.
bool HasSysAdmin() {
  std::ifstream f("/proc/self/status");
  for (std::string line; std::getline(f, line);) {
    if (line.rfind("CapEff:", 0) != 0) continue;
    // Skips the 7 characters of "CapEff:"; strtoull passes over the blank after them. A mask of
    // 200000 (hex) shifted right by 21 leaves 1.
    const unsigned long long caps = std::strtoull(line.c_str() + 7, nullptr, 16);
    return (caps >> kCapSysAdmin) & 1;
  }
  return false;
}

bool Kept(ForwardResult::How how, int error, ForwardResult* result) {
  result->how = how;
  result->error = error;
  return false;
}

// When the terminal cannot be opened: there is none to have (no
// controlling terminal, or no /dev/tty at all), or the system's reason.
bool OpenFailed(int error, ForwardResult* result) {
  if (error == ENXIO || error == ENOENT) return Kept(ForwardResult::How::kNoTerminal, 0, result);
  return Kept(ForwardResult::How::kTerminalFailed, error, result);
}

}  // namespace

bool HandForwardKeys(std::string_view keys, const std::string& command, ForwardResult* result) {
  *result = ForwardResult();
  if (command.empty()) return StuffTerminalInput(keys, result);
  ChildLimits limits;
  limits.finishMs = kForwardCommandSeconds * 1000;
  const ChildResult r = RunShellCommand(command, keys, limits);
  if (r.end == ChildEnd::kExited && r.exitCode == 0) return true;
  using How = ForwardResult::How;
  switch (r.end) {
    case ChildEnd::kExited:
      result->how = How::kExited;
      break;
    case ChildEnd::kSignalled:
      result->how = How::kSignalled;
      break;
    case ChildEnd::kTimedOut:
      result->how = How::kTimedOut;
      break;
    case ChildEnd::kStopped:
      result->how = How::kStopped;
      break;
    case ChildEnd::kNotStarted:
      result->how = How::kNotStarted;
      break;
  }
  result->exitCode = r.exitCode;
  result->signal = r.signal;
  result->error = r.error;
  result->output = r.output;
  return false;
}

// Stops at the first byte refused; the bytes before it stay in the queue, so false does not mean
// that nothing was typed.
bool StuffTerminalInput(std::string_view keys, ForwardResult* result, const char* ttyPath) {
  FileDescriptor tty(OpenRetrying(ttyPath, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.fd < 0) return OpenFailed(errno, result);
  for (char c : keys) {
    if (ioctl(tty.fd, TIOCSTI, &c) != 0) {
      const int error = errno;
      // EIO can have other causes, so the setting is read before this is called a refusal.
      if (error == EIO && LegacyTiocstiOff()) return Kept(ForwardResult::How::kRefused, 0, result);
      return Kept(ForwardResult::How::kTerminalFailed, error, result);
    }
  }
  return true;
}

bool TerminalInputPossible(ForwardResult* result, const char* ttyPath) {
  FileDescriptor tty(OpenRetrying(ttyPath, O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (tty.fd < 0) return OpenFailed(errno, result);
  // isatty leaves the reason in errno, ENOTTY for a device such as /dev/null.
  if (!isatty(tty.fd)) return Kept(ForwardResult::How::kTerminalFailed, errno, result);
  if (LegacyTiocstiOff() && !HasSysAdmin()) return Kept(ForwardResult::How::kRefused, 0, result);
  return true;
}
