// DOSBox beside a station, for whole-program tests with a real DOS host:
// the emulator with the station mounted as C: and a directory of the host's
// own tools (batch files, small DOS programs, records to append) as D:,
// headless or in an X display; the small DOS programs the tests run in it;
// and the programs a test starts beside the run (the emulator, Xvfb).
#ifndef PENMARK_TESTS_DOSBOX_H_
#define PENMARK_TESTS_DOSBOX_H_

#include <sys/types.h>

#include <string>
#include <vector>

// A program started in the background, its standard input /dev/null and
// its output and errors in |logPath|; |env| entries (NAME=VALUE) go over
// the test's environment. |keepFd| (when >= 0) stays open in the program.
pid_t StartProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& logPath, int keepFd = -1);
// Waits until |pid| ends, up to |deadlineMs|; a program still running then
// is killed (SIGKILL) and false is returned. |status| gets the wait status.
bool WaitProgram(pid_t pid, int deadlineMs, int* status = nullptr);
// Ends |pid| (SIGTERM, SIGKILL when it does not go within 5 seconds).
void EndProgram(pid_t pid);

// WAIT.COM: waits the number of milliseconds on its command line (BIOS
// wait, INT 15h AH=86h), as a host pauses between its writes.
std::string WaitCom();
// KEYS.COM: reads keys from the BIOS keyboard (INT 16h) until the second
// Enter and writes what it got to D:\KEYS.TXT, a key as its character (an
// extended key as 0 and its scan code).
std::string KeysCom();

struct DosboxSetup {
  std::string cDrive;  // mounted as C:, the current drive
  std::string dDrive;  // mounted as D:
  std::string batch;   // the batch file of D: that DOSBox runs (then it exits)
  std::string work;    // where its configuration, log and home go
  // SDL_VIDEODRIVER=dummy (headless) unless |env| names one.
  std::vector<std::string> env;
};

// Starts DOSBox as |setup| says: it runs D:\<batch> with C: current and
// exits. Its log is DosboxLog(setup).
pid_t StartDosbox(const DosboxSetup& setup);
std::string DosboxLog(const DosboxSetup& setup);

// Empty when DOSBox runs a batch file headless here; otherwise why not (no
// dosbox program, SDL cannot start, ...). Found out once per test run.
std::string DosboxHeadlessProblem();

#endif  // PENMARK_TESTS_DOSBOX_H_
