#include "platform/system.h"

#include <langinfo.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/keybuffer.h"
#include "platform/keyboard.h"
#include "platform/process.h"
#include "platform/syscalls.h"
#include "platform/terminal.h"

namespace {

// How long one pass of a busy wait sleeps, waking early for a key.
constexpr int kIdleMs = 10;

struct SystemMachine {
  bool screen = false;
  Keyboard keyboard;
  TerminalMirror mirror;
  bool givenBack = false;
  int outputError = 0;  // of the first failed write to standard output
};

SystemMachine gMachine;

SystemMachine* M(void* ctx) { return static_cast<SystemMachine*>(ctx); }

void GetTime(void*, DosTime* t) { ReadDosClock(t); }
bool KeyWaiting(void* ctx) { return KeyboardKeyWaiting(&M(ctx)->keyboard); }
int ReadKey(void* ctx) { return KeyboardReadKey(&M(ctx)->keyboard); }
void Idle(void* ctx) { KeyboardIdle(&M(ctx)->keyboard, kIdleMs); }

void Beep(void* ctx) {
  if (M(ctx)->screen) WriteAll(M(ctx)->mirror.fd, "\a", 1);
}

void Present(void* ctx, const Console& c) {
  SystemMachine* m = M(ctx);
  if (!m->screen) return;
  // Back from a stop: the terminal shows what others drew, so all of it anew.
  if (TakeContinued()) m->mirror.painted = false;
  PresentConsole(&m->mirror, c);
}

// A standard output that fails is said once; a closed pipe is no news to the
// reader that closed it.
void WriteOut(void* ctx, std::string_view s) {
  SystemMachine* m = M(ctx);
  if (WriteAll(STDOUT_FILENO, s.data(), s.size()) || m->outputError != 0) return;
  m->outputError = errno;
  if (m->outputError == EPIPE) return;
  const std::string said = "penmark: standard output: " + ErrorText(m->outputError) + "\n";
  WriteAll(STDERR_FILENO, said.data(), said.size());
}

int OutputError(void* ctx) { return M(ctx)->outputError; }
void WriteErr(void*, std::string_view s) { WriteAll(STDERR_FILENO, s.data(), s.size()); }
uint32_t Random(void*, uint32_t seed, uint32_t n) { return SeededRandomBelow(seed, n); }

bool Stuff(void*, std::string_view keys, const std::string& command, ForwardResult* result) {
  return HandForwardKeys(keys, command, result);
}

int Stop(void*) { return gStopSignal; }

void StartRun(void* ctx) {
  SystemMachine* m = M(ctx);
  InstallRunSignals();
  if (!m->screen) return;
  KeyboardRaw(&m->keyboard);
  GuardTerminal(m->keyboard.raw ? m->keyboard.fd : -1, &m->keyboard.saved,
                &m->keyboard.rawSettings, m->mirror.fd);
}

void EndRun(void* ctx, const Console& c) {
  SystemMachine* m = M(ctx);
  if (!m->screen) return;
  PresentConsole(&m->mirror, c);
  if (m->givenBack) return;
  m->givenBack = true;
  WriteAll(m->mirror.fd, kTerminalReset, sizeof kTerminalReset - 1);
  KeyboardRestore(&m->keyboard);
  ReleaseTerminalGuard();
}

// What the operator's terminal is to be sent: no colour when NO_COLOR is set
// and not empty, UTF-8 only when the locale's character set is UTF-8. The
// program itself stays in the C locale.
TerminalStyle StyleOfEnvironment() {
  TerminalStyle style;
  const char* noColour = getenv("NO_COLOR");
  style.colour = !(noColour && *noColour);
  setlocale(LC_CTYPE, "");
  const char* set = nl_langinfo(CODESET);
  style.utf8 = set && (strcasecmp(set, "UTF-8") == 0 || strcasecmp(set, "UTF8") == 0);
  setlocale(LC_CTYPE, "C");
  return style;
}

// Standard input is a terminal, and this process may read it and change its
// settings without being stopped (it belongs to the foreground).
bool KeyboardAvailable() {
  return isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp();
}

}  // namespace

void InitSystemMachine(Machine* p, bool screenMode) {
  // A closed pipe is a write error, not the end of the process; a lease
  // that is broken tells it by itself.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGIO, SIG_IGN);
  gMachine.screen = screenMode;
  gMachine.mirror.fd = STDOUT_FILENO;
  if (screenMode) gMachine.mirror.style = StyleOfEnvironment();
  OpenKeyboard(&gMachine.keyboard, screenMode && KeyboardAvailable() ? STDIN_FILENO : -1);
  p->ctx = &gMachine;
  p->getTime = GetTime;
  p->keyWaiting = KeyWaiting;
  p->readKey = ReadKey;
  p->idle = Idle;
  p->beep = Beep;
  p->present = Present;
  p->writeOut = WriteOut;
  p->writeErr = WriteErr;
  p->outputError = OutputError;
  p->randomBelow = Random;
  p->stuffKeys = Stuff;
  p->stopSignal = Stop;
  p->startRun = StartRun;
  p->endRun = EndRun;
}

bool ScreenModeWanted(std::string* why) {
  why->clear();
  if (!isatty(STDOUT_FILENO)) return false;
  const char* term = getenv("TERM");
  if (!term || !*term || strcmp(term, "dumb") == 0) return false;
  struct winsize ws;
  memset(&ws, 0, sizeof ws);
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) return false;
  if (ws.ws_col >= kScreenColumns && ws.ws_row >= kScreenRows) return true;
  *why = "penmark: the status screen needs " + std::to_string(kScreenColumns) + " x " +
         std::to_string(kScreenRows) + "; this terminal is " + std::to_string(ws.ws_col) + " x " +
         std::to_string(ws.ws_row) + "\n";
  return false;
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO); }
