#include "run/driver.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <vector>

#include "config/command_line.h"
#include "core/version.h"
#include "fake_machine.h"
#include "station.h"

namespace {

// A whole run in process, on the in-memory screen of the fake machine.
struct InProcessRun {
  Station station;
  FakeMachine m;
  Console console;
  RunState run;
  InProcessRun() {
    InitFakeMachine(&m);
    InitFakeConsole(&console, &m, /*plain=*/false);
    run.signing.console = &console;
    run.signing.machine = &m.machine;
    run.argv0 = station.root() + "penmark";
  }
  int Run() {
    ScopedChdir in(station.root());
    return RunSigner(&run);
  }
};

// Takes a string, not a char, because "─" is several bytes in UTF-8.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A row inside the title frame: "│", 77 columns of text, "│", column 80 blank.
std::string FramedRow(const std::string& inside, int insideWidth) {
  // insideWidth is counted in columns by the caller, as size() counts bytes and "■" has three: 27
  // columns leave 50 blanks. Above 77 the count would turn negative and wrap to a huge size.
  return "│" + inside + std::string(static_cast<size_t>(77 - insideWidth), ' ') + "│ ";
}

TEST(StatusScreen, ShowsTheSettingsInForce) {
  InProcessRun t;
  t.station.Put("PENMARK.CFG", "SUPCALL=EF3GH\r\nNOSIGN=SP0AM\r\nNICE_RE\r\n");
  t.station.records.push_back(MakeRecord(5, "EF3GH", "5-DB0ABC", 'H'));
  t.station.WriteDirectory();
  EXPECT_EQ(t.Run(), 0);
  const Console& c = t.console;

  const std::string title = kProgramTitle;
  const int titleWidth = static_cast<int>(title.size());
  // Corner, brackets, title, 75 less the title's width in rules, corner and blank make 80 columns.
  EXPECT_EQ(ScreenRow(c, 1), "┌[" + title + "]" + Repeat("─", 75 - titleWidth) + "┐ ");
  EXPECT_EQ(ScreenRow(c, 2), FramedRow("[■] Auto Detect Callsign(s)", 27));
  // Each callsign slot is followed by a space, the empty ones too: 28 columns of label, "EF3GH "
  // and six blanks give 40.
  EXPECT_EQ(ScreenRow(c, 3), FramedRow("[■] Other callsign(s) used: EF3GH       ", 40));
  EXPECT_EQ(ScreenRow(c, 4), FramedRow("[■] 1/30 NOSIGN calls active", 28));
  EXPECT_EQ(ScreenRow(c, 5), FramedRow("", 0));
  EXPECT_EQ(ScreenRow(c, 6),
            FramedRow("[■] Remove QUAYNET-line       [■] Reply Line-out (Nice_Re)  ", 60));
  EXPECT_EQ(ScreenRow(c, 7), FramedRow("[ ] Add '/Ack' to P-msg       [■] Skip 7Plus", 44));
  EXPECT_EQ(ScreenRow(c, 8), "│" + Repeat("─", 77) + "│ ");
  EXPECT_EQ(ScreenRow(c, 23), "│" + Repeat("─", 77) + "│ ");
  EXPECT_EQ(ScreenRow(c, 24), FramedRow("[ ] Forward message(s) when done.", 33));
  EXPECT_EQ(ScreenRow(c, 25), "└" + Repeat("─", 77) + "┘ ");

  // The title and the marks that are on are bright; brackets are not.
  EXPECT_EQ(c.screen.cells[0][2].attr, 0x0F);
  EXPECT_EQ(c.screen.cells[0][1].attr, 0x07);
  EXPECT_EQ(c.screen.cells[1][2].attr, 0x0F);   // the mark on row 2
  EXPECT_EQ(c.screen.cells[1][1].attr, 0x07);   // "["
  EXPECT_EQ(c.screen.cells[6][2].attr, 0x07);   // ACK_P off: a plain space
  // The log window received the run's output and the summary.
  std::string log;
  for (int row = 9; row <= 22; ++row) log += ScreenRow(c, row) + "\n";
  EXPECT_NE(log.find("No messages signed."), std::string::npos) << log;
  // Given back: whole screen, cursor on the last row, shown.
  EXPECT_EQ(c.window, (ConsoleWindow{1, 1, 80, 25}));
  EXPECT_EQ(c.cursorY, 25);
  EXPECT_FALSE(c.cursorHidden);
  EXPECT_EQ(t.m.startRuns, 1);
  EXPECT_EQ(t.m.endRuns, 1);
}

TEST(StatusScreen, CallsignLineWithoutSupcallsAndWithAcdOff) {
  {
    InProcessRun t;
    // A directory without records is still a complete scan and ends with 0, unlike a missing one.
    t.station.WriteDirectory();
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(ScreenRow(t.console, 3), FramedRow("[ ] Other callsign(s) used: None.", 33));
    EXPECT_EQ(ScreenRow(t.console, 4), FramedRow("[ ] 0/30 NOSIGN calls active", 28));
  }
  {
    InProcessRun t;
    t.station.Put("PENMARK.CFG", "NO_ACD\r\nSUPCALL=A B\r\n");
    t.station.WriteDirectory();
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(ScreenRow(t.console, 2), FramedRow("[ ] Auto Detect Callsign(s)", 27));
    EXPECT_EQ(ScreenRow(t.console, 3), FramedRow("[■] Using callsign(s): A B      ", 32));
  }
}

// Seven callsigns of six characters fill row 3: the cursor goes on to row 4
// by itself, and the line break after them leaves row 4 empty; the rows
// below move down by one, the first rule onto row 9, the log's first row.
TEST(StatusScreen, SevenFullCallsignsFillTheirRowAndTheLineBreakLeavesAnEmptyOne) {
  InProcessRun t;
  t.station.Put("PENMARK.CFG", "SUPCALL=AAAAA1 BBBBB2 CCCCC3 DDDDD4 EEEEE5 FFFFF6 GGGGG7\r\n");
  t.station.WriteDirectory();
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(ScreenRow(t.console, 3),
            FramedRow("[■] Other callsign(s) used: AAAAA1 BBBBB2 CCCCC3 DDDDD4 EEEEE5 FFFFF6 "
                      "GGGGG7 ",
                      77));
  EXPECT_EQ(ScreenRow(t.console, 4), FramedRow("", 0));
  EXPECT_EQ(ScreenRow(t.console, 5), FramedRow("[ ] 0/30 NOSIGN calls active", 28));
  EXPECT_EQ(ScreenRow(t.console, 6), FramedRow("", 0));
  EXPECT_EQ(ScreenRow(t.console, 8), FramedRow("[ ] Add '/Ack' to P-msg       [■] Skip 7Plus", 44));
  EXPECT_EQ(ScreenRow(t.console, 9), "│" + Repeat("─", 77) + "│ ");
  EXPECT_EQ(ScreenRow(t.console, 23), "│" + Repeat("─", 77) + "│ ");
}

TEST(StatusScreen, ForwardMarkFollowsThePendingForward) {
  InProcessRun t;
  t.run.args = {"/F"};
  // The forward line is drawn before the scan and again after each handled message, hence a record
  // here.
  t.station.records.push_back(MakeRecord(5, "AB1CD", "5-AB1CD", 'N', "CD2EF", "DB0XYZ"));
  t.station.WriteDirectory();
  EXPECT_EQ(t.Run(), 0);
  EXPECT_EQ(ScreenRow(t.console, 24), FramedRow("[■] Forward message(s) when done.", 33));
  EXPECT_EQ(t.console.screen.cells[23][2].attr, 0x0F);
}

TEST(RunSigner, FatalEndsPassThroughTheEndOfRunOnce) {
  InProcessRun t;  // no QUAYNET.DMS
  EXPECT_EQ(t.Run(), 255);
  EXPECT_EQ(t.m.endRuns, 1);
  EXPECT_GE(t.m.beeps, 1);  // the "Fatal Error:" box
  std::string inside;
  // The run ends before the log window is set, so the whole inside of the frame is searched.
  for (int row = 2; row <= 24; ++row) inside += ScreenRow(t.console, row);
  EXPECT_NE(inside.find("No messages signed."), std::string::npos);
}

TEST(RunSigner, StopRequestEndsTheScanAsAFatalEnd) {
  InProcessRun t;
  t.station.records.push_back(MakeRecord(5, "AB1CD", "5-AB1CD"));
  t.station.WriteDirectory();
  t.m.stopSignal = SIGTERM;
  // Whichever check sees the stop request, the exit code is 255.
  EXPECT_EQ(t.Run(), 255);
  EXPECT_EQ(t.m.endRuns, 1);
}

}  // namespace
