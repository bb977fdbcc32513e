// The forward into a host in DOSBox: DOSBox in an X display of its own
// (Xvfb), a DOS program in it reading the keyboard, and PENMARK with "/F"
// whose forward command is the manual's xdotool recipe, from FORWARDCMD= of
// PENMARK.CFG and from --forward-command. The DOS side must get " FWD" and
// Enter, nothing else.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "dosbox.h"
#include "station.h"

namespace {

// The recipe of the manual and the README, as the operator copies it.
const char kXdotoolRecipe[] =
    "w=$(xdotool search --class dosbox | head -n 1) && [ -n \"$w\" ] && "
    "xdotool key --window \"$w\" --delay 60 space shift+f shift+w shift+d Return";
constexpr int kDeadlineMs = 30000;

// penmark(1) with its "\\-" as the "-" that the reader sees.
std::string ManualText() {
  std::string text = ReadFile(std::string(PENMARK_SOURCE_DIR) + "/man/penmark.1");
  for (size_t at; (at = text.find("\\-")) != std::string::npos;) text.erase(at, 1);
  return text;
}

bool ToolWorks(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Xvfb on a display that it picks itself (-displayfd), for the test's time.
struct VirtualDisplay {
  TempDir dir;
  pid_t pid = -1;
  std::string display;  // ":N", empty when Xvfb did not start
  std::string problem;  // why not

  VirtualDisplay() {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
      problem = "no pipe";
      return;
    }
    pid = StartProgram({"Xvfb", "-displayfd", std::to_string(ready[1]), "-noreset", "-nolisten", "tcp",
                        "-screen", "0", "800x600x24"},
                       {}, dir.path + "xvfb.log", ready[1]);
    close(ready[1]);
    // Xvfb writes the display's number once it takes clients; end of file
    // when it ends first.
    std::string number;
    struct pollfd p{ready[0], POLLIN, 0};
    for (char c; poll(&p, 1, kDeadlineMs) > 0 && read(ready[0], &c, 1) == 1 && c != '\n';) number += c;
    close(ready[0]);
    if (number.empty()) {
      problem = "Xvfb did not start: " + ReadFile(dir.path + "xvfb.log");
      EndProgram(pid);
      pid = -1;
      return;
    }
    display = ":" + number;
  }
  ~VirtualDisplay() { EndProgram(pid); }
};

// Waits until |path| is there; false when |program| ended first (|ended|
// is set then) or the deadline passed.
bool WaitForFileOf(const std::string& path, pid_t program, bool* ended) {
  for (int waited = 0; waited < kDeadlineMs; waited += 5) {
    if (FileThere(path)) return true;
    int status;
    if (waitpid(program, &status, WNOHANG) == program) {
      *ended = true;
      return false;
    }
    usleep(5000);
  }
  return false;
}

TEST(DosboxForward, ADosProgramGetsTheKeysFromTheSettingAndFromTheOption) {
  const std::string problem = DosboxHeadlessProblem();
  if (!problem.empty()) GTEST_SKIP() << problem;
  if (!ToolWorks("Xvfb -help")) GTEST_SKIP() << "Xvfb is not installed";
  if (!ToolWorks("xdotool --version")) GTEST_SKIP() << "xdotool is not installed";
  EXPECT_NE(ReadFile(std::string(PENMARK_SOURCE_DIR) + "/README.md").find(kXdotoolRecipe), std::string::npos)
      << "the README's recipe changed";
  EXPECT_NE(ManualText().find(kXdotoolRecipe), std::string::npos) << "the manual's recipe changed";
  VirtualDisplay x;
  if (x.display.empty()) GTEST_SKIP() << x.problem;

  for (const bool fromSetting : {true, false}) {
    SCOPED_TRACE(fromSetting ? "FORWARDCMD= in PENMARK.CFG" : "--forward-command");
    // Its only message was signed by an earlier run and goes to another
    // BBS: nothing to sign, a forward to hand over.
    Station s;
    s.records.push_back(MakeRecord(1, "AB1CD", "1-AB1CD", 'N', "ALL", "WW"));
    s.WriteDirectory();
    s.PutMessage(1, DosLines({"Signed before.", "* PENMARK v 2.5"}));
    s.Put("PENMARK.BID", "1");
    RunOptions run = WithArgs({"/F"});
    if (fromSetting) {
      s.Put("PENMARK.CFG", DosLines({std::string("FORWARDCMD=") + kXdotoolRecipe}));
      // A command that others could change is not run.
      ASSERT_EQ(chmod((s.root() + "PENMARK.CFG").c_str(), 0644), 0);
    } else {
      run.args.insert(run.args.end(), {"--forward-command", kXdotoolRecipe});
    }
    run.env = {"DISPLAY=" + x.display};

    TempDir tools, work;
    WriteFile(tools.path + "KEYS.COM", KeysCom());
    WriteFile(tools.path + "READ.BAT", DosLines({"@ECHO OFF", "ECHO ready>D:\\READY.TXT", "D:\\KEYS"}));
    const DosboxSetup setup{s.root(), tools.path, "READ.BAT", work.path,
                            {"SDL_VIDEODRIVER=x11", "DISPLAY=" + x.display}};
    const pid_t dosbox = StartDosbox(setup);
    bool ended = false;
    if (!WaitForFileOf(tools.path + "READY.TXT", dosbox, &ended)) {
      if (ended) GTEST_SKIP() << "DOSBox cannot start in Xvfb; its log:\n" << ReadFile(DosboxLog(setup));
      EndProgram(dosbox);
      FAIL() << "DOSBox did not start its batch file in Xvfb within 30 seconds";
    }

    const ProgramResult r = RunPenmark(s, run);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "\nNo messages signed.\n");
    EXPECT_EQ(r.err, "") << "the forward did not go";
    // The test's own end mark: a period and Enter, after which KEYS.COM
    // writes what it got; a key of the forward after its Enter shows
    // before the period.
    const std::string mark = "DISPLAY=" + x.display +
                             " sh -c 'xdotool key --window \"$(xdotool search --class dosbox | head -n 1)\""
                             " --delay 60 period Return' >/dev/null 2>&1";
    // (xdotool's exit status says nothing here: it may fail on a window
    // property and still type; what KEYS.COM got below tells.)
    EXPECT_NE(std::system(mark.c_str()), -1) << "cannot run xdotool";
    int status = 0;
    EXPECT_TRUE(WaitProgram(dosbox, kDeadlineMs, &status))
        << "KEYS.COM did not get its two Enters; DOSBox's log:\n" << ReadFile(DosboxLog(setup));
    EXPECT_EQ(ReadFile(tools.path + "KEYS.TXT"), " FWD\r.\r")
        << "what the DOS program got (the last two keys are the test's end mark)";
  }
}

}  // namespace
