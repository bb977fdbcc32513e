/*
 * Runs a program on a pseudo-terminal and keeps a libvterm model of the screen it draws, so that a
 * caller can type keys and look at text, colours and cursor. Start opens the terminal and launches
 * the program, Send writes to the master side, and Pump appends the output to a log and feeds it
 * to the model. The model changes only while something pumps, which the waiting methods do between
 * their checks. Running collects the exit status once and keeps it in exitCode or signal.
 */
#include "pty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "pc/codepage.h"

namespace {

int OnTermProp(VTermProp prop, VTermValue* val, void* user) {
  if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<VirtualTerminal*>(user)->cursorVisible = val->boolean;
  return 1;
}

int OnBell(void* user) {
  ++static_cast<VirtualTerminal*>(user)->bells;
  return 1;
}

// The entries go by position. Damage and cursor moves need no handler, because cells and cursor
// are read from libvterm when asked for.
const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, OnTermProp, OnBell, nullptr, nullptr, nullptr,
};

// The PC colour of an ANSI colour number 0 to 7.
constexpr int kPcOfAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Callers count from 1 and libvterm from 0, so row 1, column 1 is its cell 0, 0. The cell is
// cleared first because libvterm may leave it unfilled for a position off the screen.
VTermScreenCell CellAt(const VirtualTerminal& t, int row, int column) {
  VTermScreenCell cell;
  memset(&cell, 0, sizeof cell);
  VTermPos pos{row - 1, column - 1};
  vterm_screen_get_cell(t.screen, pos, &cell);
  return cell;
}

using Clock = std::chrono::steady_clock;

bool Past(Clock::time_point deadline) { return Clock::now() >= deadline; }

}  // namespace

// The callbacks are set before the reset, so that properties the reset announces reach OnTermProp.
// libvterm keeps the this pointer, so the object must stay at its address.
VirtualTerminal::VirtualTerminal(int rows, int columns) {
  vt = vterm_new(rows, columns);
  vterm_set_utf8(vt, 1);
  screen = vterm_obtain_screen(vt);
  vterm_screen_set_callbacks(screen, &kCallbacks, this);
  vterm_screen_reset(screen, 1);
}

VirtualTerminal::~VirtualTerminal() { vterm_free(vt); }

void VirtualTerminal::Feed(std::string_view bytes) {
  vterm_input_write(vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(screen);
}

// A cell never written holds 0 and reads as a space. Combining characters after the first code
// point are left out.
char32_t VirtualTerminal::Glyph(int row, int column) const {
  VTermScreenCell cell = CellAt(*this, row, column);
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

std::string VirtualTerminal::Row(int row, int from, int to) const {
  std::string s;
  for (int c = from; c <= to; ++c) AppendUtf8(&s, Glyph(row, c));
  return s;
}

// Gives the PC attribute byte, or -1 for a cell with default colours, a style flag or a colour
// outside the range. Bright text must come as index 8 to 15, not as bold. Foreground 9 on
// background 4 gives 4 | 8 | 1 << 4, which is 0x1C.
int VirtualTerminal::Attribute(int row, int column) const {
  VTermScreenCell cell = CellAt(*this, row, column);
  const VTermScreenCellAttrs& a = cell.attrs;
  if (a.bold || a.underline || a.italic || a.blink || a.reverse || a.strike) return -1;
  if (VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) || VTERM_COLOR_IS_DEFAULT_BG(&cell.bg)) return -1;
  if (!VTERM_COLOR_IS_INDEXED(&cell.fg) || !VTERM_COLOR_IS_INDEXED(&cell.bg)) return -1;
  const int fg = cell.fg.indexed.idx, bg = cell.bg.indexed.idx;
  if (fg > 15 || bg > 7) return -1;
  return kPcOfAnsiColour[fg & 7] | (fg & 8) | kPcOfAnsiColour[bg] << 4;
}

bool VirtualTerminal::DefaultColours(int row, int column) const {
  VTermScreenCell cell = CellAt(*this, row, column);
  const VTermScreenCellAttrs& a = cell.attrs;
  if (a.bold || a.underline || a.italic || a.blink || a.reverse || a.strike) return false;
  return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

bool VirtualTerminal::Bold(int row, int column) const { return CellAt(*this, row, column).attrs.bold; }

// Unlike DefaultColours this ignores the style flags: bold text in default colours passes here and
// fails there.
bool VirtualTerminal::DefaultPen(int row, int column) const {
  VTermScreenCell cell = CellAt(*this, row, column);
  return VTERM_COLOR_IS_DEFAULT_FG(&cell.fg) && VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

int VirtualTerminal::CursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  return pos.row + 1;
}

int VirtualTerminal::CursorColumn() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  return pos.col + 1;
}

PtyProgram::~PtyProgram() {
  // With job control the program is a grandchild in its own process group, and killing the shell
  // alone would not end it.
  if (programPid > 0 && programPid != pid) kill(programPid, SIGKILL);
  if (pid > 0 && Running()) {
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
  }
  if (master >= 0) close(master);
  if (slave >= 0) close(slave);
}

void PtyProgram::Start(const Station& station, const RunOptions& options) {
  struct winsize ws;
  memset(&ws, 0, sizeof ws);
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0)
    throw std::runtime_error(std::string("openpty: ") + strerror(errno));
  // The program gets the terminal only as its standard streams. The parent keeps the slave open,
  // so Settings and TypedAhead still work after the program has ended.
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  tcgetattr(slave, &found);
  vterm_set_size(term.vt, rows, columns);

  std::string cwd = options.cwd.empty() ? station.root() : options.cwd;
  // Installed as a station does it: a symbolic link beside the host's files.
  std::string link = station.root() + "penmark";
  if (symlink(PENMARK_BINARY, link.c_str()) != 0 && errno != EEXIST)
    throw std::runtime_error("cannot link the program into the station");
  std::vector<std::string> args = options.wrapper;
  args.push_back(options.argv0.empty() ? link : options.argv0);
  for (const std::string& a : options.args) args.push_back(a);
  // Without a wrapper the binary itself is executed while argv[0] names the link or the caller's
  // choice. With one, the wrapper is executed and that name becomes one of its arguments.
  std::string file = options.wrapper.empty() ? std::string(PENMARK_BINARY) : options.wrapper[0];
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = options.env;

  // Carries the job's process id up to the parent, which cannot learn it from its own fork.
  int report[2] = {-1, -1};
  if (jobControl && pipe(report) != 0) throw std::runtime_error("pipe failed");
  pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // A new session whose controlling terminal is the pseudo-terminal.
    int tty = dup(slave);
    if (tty < 0 || login_tty(tty) != 0) _exit(125);
    if (jobControl) {
      // The shell: it starts the job and waits for its end.
      ::signal(SIGTTOU, SIG_IGN);
      close(report[0]);
      pid_t job = fork();
      if (job < 0) _exit(124);
      if (job > 0) {
        // Both shell and job set the group, so it exists whichever of them runs first.
        setpgid(job, job);
        ssize_t ignored = write(report[1], &job, sizeof job);
        (void)ignored;
        close(report[1]);
        int status = 0;
        while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
        }
        // A job killed by signal 9 makes the shell exit with 137, so the parent sees an exitCode
        // and not a signal.
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
      }
      close(report[1]);
      setpgid(0, 0);
      // The job is still in the background here, and SIGTTOU would stop it if it were not ignored
      // until after this call.
      tcsetpgrp(0, getpgrp());
      ::signal(SIGTTOU, SIG_DFL);
    }
    if (chdir(cwd.c_str()) != 0) _exit(126);
    // Inherited values could override the window size given to openpty.
    unsetenv("COLUMNS");
    unsetenv("LINES");
    // A UTF-8 terminal with colours, unless the test says otherwise.
    unsetenv("NO_COLOR");
    setenv("LC_ALL", "C.UTF-8", 1);
    if (termName.empty())
      unsetenv("TERM");
    else
      setenv("TERM", termName.c_str(), 1);
    // Applied last, so an entry can replace the defaults above. putenv keeps the pointer it gets,
    // hence the copy.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGQUIT, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    execvp(file.c_str(), argv.data());
    _exit(127);
  }
  programPid = pid;
  if (jobControl) {
    // With this end closed, a child that dies before reporting gives end of file instead of a read
    // that blocks.
    close(report[1]);
    if (read(report[0], &programPid, sizeof programPid) != sizeof programPid)
      throw std::runtime_error("the job did not start");
    close(report[0]);
  }
}

void PtyProgram::Send(std::string_view keys) {
  while (!keys.empty()) {
    ssize_t n = write(master, keys.data(), keys.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::runtime_error("cannot type on the terminal");
    keys.remove_prefix(static_cast<size_t>(n));
  }
}

bool PtyProgram::Pump(int ms) {
  struct pollfd p{master, POLLIN, 0};
  int r = poll(&p, 1, ms);
  if (r <= 0 || !(p.revents & POLLIN)) return false;
  char buf[65536];
  ssize_t n = read(master, buf, sizeof buf);
  if (n <= 0) return false;
  output.append(buf, static_cast<size_t>(n));
  term.Feed(std::string_view(buf, static_cast<size_t>(n)));
  return true;
}

bool PtyProgram::Running() {
  if (pid <= 0) return false;
  if (exitCode != -1 || signal != 0) return false;
  int status = 0;
  pid_t r = waitpid(pid, &status, WNOHANG);
  if (r != pid) return true;
  if (WIFEXITED(status)) exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal = WTERMSIG(status);
  return false;
}

bool PtyProgram::WaitFor(const std::function<bool()>& done, int deadlineMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  for (;;) {
    // Checked before the deadline, so a condition already met succeeds even with a deadline of 0.
    if (done()) return true;
    if (Past(deadline)) return false;
    Pump(20);
  }
}

bool PtyProgram::WaitExit(int deadlineMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(deadlineMs);
  while (Running()) {
    if (Past(deadline)) {
      if (programPid != pid) kill(programPid, SIGKILL);
      kill(pid, SIGKILL);
      int status;
      waitpid(pid, &status, 0);
      // The status was collected here and not in Running, so it is recorded by hand; otherwise
      // Running would wait for the process again.
      signal = SIGKILL;
      while (Pump(200)) {
      }
      return false;
    }
    // Output must be drained while waiting, or a program that fills the terminal's buffer would
    // block and never exit.
    Pump(20);
  }
  // What the program wrote last may still be on its way through the terminal.
  while (Pump(200)) {
  }
  return true;
}

namespace {

// The state letter of process |pid| ('R', 'S', 'T', 'Z', ...), or 0 when it
// is gone. It is the field after the parenthesised command name.
char ProcessState(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The last parenthesis is sought because the name may contain some itself: in "12 (a) b) S 1"
  // the state is S.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

}  // namespace

// The wait also stops for an ended program, and Running then turns that into false. Output may
// still be unread on success, since the first check comes before any Pump.
bool PtyProgram::WaitAsleep(int deadlineMs) {
  return WaitFor(
      [&] {
        // A program that has ended ('Z', or gone) will not sleep again.
        const char state = ProcessState(programPid);
        return state == 0 || state == 'S' || state == 'Z';
      },
      deadlineMs) && Running();
}

// An ended program is not noticed here and costs the whole deadline.
bool PtyProgram::WaitStopped(int deadlineMs) {
  return WaitFor([&] { return ProcessState(programPid) == 'T'; }, deadlineMs);
}

struct termios PtyProgram::Settings() const {
  struct termios t;
  memset(&t, 0, sizeof t);
  tcgetattr(slave, &t);
  return t;
}

std::string PtyProgram::TypedAhead() {
  struct termios before = Settings();
  struct termios t = before;
  // Without ICANON, keys typed without Enter can be read too. TCSANOW is used below because a
  // flushing change would discard the very input wanted.
  t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  tcsetattr(slave, TCSANOW, &t);
  std::string typed;
  for (;;) {
    struct pollfd p{slave, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) break;
    char buf[256];
    ssize_t n = read(slave, buf, sizeof buf);
    if (n <= 0) break;
    typed.append(buf, static_cast<size_t>(n));
  }
  // Puts back what the program left, so a later call of Settings still shows it. The keys read are
  // gone from the terminal.
  tcsetattr(slave, TCSANOW, &before);
  return typed;
}
