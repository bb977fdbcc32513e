// What a person sees on the terminal: a terminal emulator (libvterm) that
// takes a program's output, and a harness that runs the built program on a
// pseudo-terminal of the emulator's size, sends it keys and lets a test
// read the screen, the cursor and the terminal's settings.
#ifndef PENMARK_TESTS_PTY_TERMINAL_H_
#define PENMARK_TESTS_PTY_TERMINAL_H_

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

#include "station.h"

struct VTerm;
struct VTermScreen;

// A terminal emulator screen fed with bytes.
struct VirtualTerminal {
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  bool cursorVisible = true;
  int bells = 0;

  VirtualTerminal(int rows = 25, int columns = 80);
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  void Feed(std::string_view bytes);
  // The character shown in a cell (rows and columns from 1); a blank cell is
  // a space.
  char32_t Glyph(int row, int column) const;
  // The text of a row, or of columns |from| to |to| of it, as UTF-8.
  std::string Row(int row, int from = 1, int to = 80) const;
  // The PC attribute that the cell's colours stand for: the foreground a
  // palette colour 0 to 15, the background 0 to 7. -1 when the cell shows
  // anything else (default colours, other colours, bold, underline, ...).
  int Attribute(int row, int column) const;
  // The cell shows the terminal's default colours and no other rendition.
  bool DefaultColours(int row, int column) const;
  // The cell is drawn bold.
  bool Bold(int row, int column) const;
  // The cell shows the terminal's default foreground and background
  // colours, whether bold or not.
  bool DefaultPen(int row, int column) const;
  // The cursor, from 1.
  int CursorRow() const;
  int CursorColumn() const;
};

struct PtyProgram {
  VirtualTerminal term;
  std::string output;  // every byte the program wrote to the terminal
  int master = -1;
  int slave = -1;      // kept open, so the terminal and its input queue outlive the program
  struct termios found = {};  // the terminal's settings before the program started
  pid_t pid = -1;
  // The program itself: |pid|, or under job control the job that |pid|, a
  // shell of the test's own, started.
  pid_t programPid = -1;
  int exitCode = -1;   // once ended; -1 when killed by a signal
  int signal = 0;
  // Set before Start: the terminal's size and TERM (empty: TERM unset). One
  // row more than the screen, for the line the program leaves the cursor on.
  int rows = 26;
  int columns = 80;
  std::string termName = "xterm";
  // As a shell starts a job: the program in a process group of its own in
  // the terminal's foreground, its parent a shell of the same session (so
  // that Ctrl-Z stops it). The shell's exit code is the program's, or 128
  // and the signal that killed it.
  bool jobControl = false;

  PtyProgram() = default;
  ~PtyProgram();
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // Starts the built program on |station| (as RunPenmark does: argument 0 is
  // the link <station>/penmark unless |options| says otherwise) with standard
  // input, output and error on a new pseudo-terminal (80 x 26 unless set
  // otherwise) that is its controlling terminal, and TERM=xterm.
  void Start(const Station& station, const RunOptions& options = RunOptions());
  // Types |keys| on the terminal's keyboard.
  void Send(std::string_view keys);
  // Takes the program's output into the emulator until |done| holds or the
  // deadline passes; false then.
  bool WaitFor(const std::function<bool()>& done, int deadlineMs = 60000);
  // Waits for the program to end, taking all of its output; false when it
  // did not end before the deadline (it is killed then).
  bool WaitExit(int deadlineMs = 60000);
  bool Running();
  // Waits until the program sleeps, as it does in the idle pass of a wait
  // for a key (so a key sent now is not one typed before the wait began).
  bool WaitAsleep(int deadlineMs = 60000);
  // Waits until the program is stopped (Ctrl-Z).
  bool WaitStopped(int deadlineMs = 60000);
  // The terminal's settings as they are now.
  struct termios Settings() const;
  // The bytes waiting in the terminal's input queue for the next program
  // (read after the program has ended).
  std::string TypedAhead();
  // Takes what has arrived within |ms|; false when nothing came.
  bool Pump(int ms);
};

#endif  // PENMARK_TESTS_PTY_TERMINAL_H_
