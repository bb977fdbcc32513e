// The built program in screen mode on a pseudo-terminal of 80 x 25, its
// output read through a terminal emulator: the screen a person sees, the
// alert boxes, keys at the final alert, the forward command in the
// terminal's input queue, and the terminal given back at the end.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/command_line.h"
#include "core/version.h"
#include "pc/codepage.h"
#include "pty_terminal.h"
#include "station.h"

namespace {

// Code page 437 box characters.
const std::string kH = "\xC4", kV = "\xB3", kTL = "\xDA", kTR = "\xBF", kBL = "\xC0", kBR = "\xD9",
                  kMark = "\xFE";

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Screen rows as UTF-8, all 80 columns; the title frame leaves column 80 alone.
std::string FrameRow(std::string inside) {
  inside.resize(77, ' ');
  return Cp437ToUtf8(kV + inside + kV + " ");
}
std::string TopRow() {
  const std::string title = kProgramTitle;
  return Cp437ToUtf8(kTL + "[" + title + "]" + Repeat(kH, 79 - int(title.size()) - 4) + kTR + " ");
}
std::string BottomRow() { return Cp437ToUtf8(kBL + Repeat(kH, 77) + kBR + " "); }
std::string Option(bool on, const std::string& text) { return "[" + (on ? kMark : " ") + "] " + text; }

constexpr int kNormal = 7, kBright = 15;

// Every cell of |row| in the normal attribute except |bright| columns.
void ExpectRowAttributes(const PtyProgram& p, int row, const std::vector<int>& bright) {
  for (int x = 1; x <= 80; ++x) {
    bool b = false;
    for (int c : bright) b = b || c == x;
    EXPECT_EQ(p.term.Attribute(row, x), b ? kBright : kNormal) << "row " << row << " column " << x;
  }
}

std::vector<int> Columns(int from, int to) {
  std::vector<int> v;
  for (int x = from; x <= to; ++x) v.push_back(x);
  return v;
}

std::string Dump(const PtyProgram& p) {
  std::string s = "\n";
  for (int r = 1; r <= 25; ++r) s += p.term.Row(r) + "|\n";
  return s;
}

// A station whose only message is written by AB1CD (an ACD hit and a
// SUPCALL hit) and was handled by an earlier run, so nothing is signed.
struct SmallStation {
  Station s;
  explicit SmallStation(const std::string& atBbs = "", const std::string& extraConfig = "") {
    s.records.push_back(MakeRecord(101, "AB1CD", "12345-AB1CD", 'N', "ALL", atBbs, "Hello"));
    s.records.push_back(MakeRecord(102, "ZZ9ZZ", "12346-ZZ9ZZ", 'N'));
    s.WriteDirectory();
    s.Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD EF2GH", "NOSIGN=ALL,BULL SP", "NICE_RE"}) + extraConfig);
    s.Put("PENMARK.BID", "99999");
    s.PutMessage(101, DosLines({"Hello there.", "73"}));
  }
};

// After the end: the settings as found, the cursor shown at row 23,
// column 1, and text written next in the terminal's own colours.
// |cursorRow|: where the cursor ends, the row below the screen unless
// something was written there after the end.
void ExpectTerminalGivenBack(PtyProgram& p, int cursorRow = 26) {
  termios now = p.Settings();
  EXPECT_TRUE(now.c_lflag & ECHO);
  EXPECT_TRUE(now.c_lflag & ICANON);
  EXPECT_EQ(now.c_lflag, p.found.c_lflag);
  EXPECT_EQ(now.c_iflag, p.found.c_iflag);
  EXPECT_EQ(now.c_oflag, p.found.c_oflag);
  EXPECT_TRUE(std::equal(now.c_cc, now.c_cc + NCCS, p.found.c_cc));
  EXPECT_TRUE(p.term.cursorVisible);
  // Below the 25 rows of the screen, which stays whole above it.
  EXPECT_EQ(p.term.CursorRow(), cursorRow);
  EXPECT_EQ(p.term.CursorColumn(), 1);
  EXPECT_EQ(p.term.Row(25), BottomRow());
  p.term.Feed("Z");
  EXPECT_TRUE(p.term.DefaultColours(cursorRow, 1));
  EXPECT_EQ(p.output.find("\x1b[?1049"), std::string::npos);
}

TEST(ScreenMode, StatusScreenRowByRow) {
  SmallStation st;
  PtyProgram p;
  p.Start(st.s);
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 0);

  EXPECT_EQ(p.term.Row(1), TopRow());
  EXPECT_EQ(p.term.Row(2), FrameRow(Option(true, "Auto Detect Callsign(s)")));
  EXPECT_EQ(p.term.Row(3), FrameRow(Option(true, "Other callsign(s) used: ") + "AB1CD EF2GH      "));
  EXPECT_EQ(p.term.Row(4), FrameRow(Option(true, "") + "2/30 NOSIGN calls active"));
  EXPECT_EQ(p.term.Row(5), FrameRow(""));
  EXPECT_EQ(p.term.Row(6), FrameRow(Option(true, "Remove QUAYNET-line       ") +
                                    Option(true, "Reply Line-out (Nice_Re)  ")));
  EXPECT_EQ(p.term.Row(7), FrameRow(Option(false, "Add '/Ack' to P-msg       ") + Option(true, "Skip 7Plus")));
  EXPECT_EQ(p.term.Row(8), FrameRow(Repeat(kH, 77)));
  bool summary = false;
  for (int r = 9; r <= 22; ++r) {
    EXPECT_EQ(p.term.Row(r, 1, 1), Cp437ToUtf8(kV)) << r;
    EXPECT_EQ(p.term.Row(r, 79, 80), Cp437ToUtf8(kV + " ")) << r;
    summary = summary || p.term.Row(r, 2, 20) == "No messages signed.";
  }
  EXPECT_TRUE(summary) << Dump(p);
  EXPECT_EQ(p.term.Row(23), FrameRow(Repeat(kH, 77)));
  EXPECT_EQ(p.term.Row(24), FrameRow(Option(false, "Forward message(s) when done.")));
  EXPECT_EQ(p.term.Row(25), BottomRow());

  const int titleEnd = 2 + int(std::string(kProgramTitle).size());
  ExpectRowAttributes(p, 1, Columns(3, titleEnd));
  for (int r : {2, 3, 4}) ExpectRowAttributes(p, r, {3});
  ExpectRowAttributes(p, 5, {});
  ExpectRowAttributes(p, 6, {3, 33});
  ExpectRowAttributes(p, 7, {33});
  for (int r : {8, 23, 24, 25}) ExpectRowAttributes(p, r, {});
  EXPECT_EQ(p.term.bells, 0);
  ExpectTerminalGivenBack(p);
}

// Seven callsigns of six letters fill the 77 columns of row 3: the cursor
// goes on to row 4 by itself, and the line break after the list leaves row
// 4 empty; the settings below come a row lower, the first rule on row 9.
TEST(ScreenMode, SevenFullCallsignsLeaveTheRowBelowThemEmpty) {
  Station s;  // one record, of a sender that is not the station's
  s.records.push_back(MakeRecord(101, "ZZ9ZZ", "12346-XY1Z", 'N'));
  s.WriteDirectory();
  s.Put("PENMARK.CFG", DosLines({"SUPCALL=AAAAA1 BBBBB2 CCCCC3 DDDDD4 EEEEE5 FFFFF6 GGGGG7"}));
  PtyProgram p;
  p.Start(s);
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_EQ(p.term.Row(2), FrameRow(Option(true, "Auto Detect Callsign(s)")));
  EXPECT_EQ(p.term.Row(3), FrameRow(Option(true, "Other callsign(s) used: ") +
                                    "AAAAA1 BBBBB2 CCCCC3 DDDDD4 EEEEE5 FFFFF6 GGGGG7 "));
  EXPECT_EQ(p.term.Row(4), FrameRow(""));
  EXPECT_EQ(p.term.Row(5), FrameRow(Option(false, "") + "0/30 NOSIGN calls active"));
  EXPECT_EQ(p.term.Row(6), FrameRow(""));
  EXPECT_EQ(p.term.Row(7), FrameRow(Option(true, "Remove QUAYNET-line       ") +
                                    Option(false, "Reply Line-out (Nice_Re)  ")));
  EXPECT_EQ(p.term.Row(8), FrameRow(Option(false, "Add '/Ack' to P-msg       ") + Option(true, "Skip 7Plus")));
  EXPECT_EQ(p.term.Row(9), FrameRow(Repeat(kH, 77))) << Dump(p);
  EXPECT_EQ(p.term.Row(23), FrameRow(Repeat(kH, 77)));
  EXPECT_EQ(p.term.Row(24), FrameRow(Option(false, "Forward message(s) when done.")));
  ExpectTerminalGivenBack(p);
}

TEST(ScreenMode, MissingDirectoryAlertIsCentredAndTheScreenComesBack) {
  Station s;  // PENMARK.CFG and QUAYNET.DMS both missing
  PtyProgram p;
  p.rows = 27;  // room for the line that says where QUAYNET.DMS was looked for
  p.Start(s);
  // "'QUAYNET.DMS' not found!" has 24 characters: columns 26 to 53, rows 10 to 12.
  const std::string text = "'QUAYNET.DMS' not found!";
  const std::string top = Cp437ToUtf8(kTL + "[Fatal Error:]" + Repeat(kH, 12) + kTR);
  ASSERT_TRUE(p.WaitFor([&] { return p.term.Row(10, 26, 53) == top; })) << Dump(p);
  EXPECT_EQ(p.term.Row(11, 26, 53), Cp437ToUtf8(kV + text + "  " + kV));
  EXPECT_EQ(p.term.Row(12, 26, 53), Cp437ToUtf8(kBL + Repeat(kH, 26) + kBR));
  EXPECT_GE(p.term.bells, 1);
  for (int x = 26; x <= 53; ++x) {
    const bool titleCell = x >= 28 && x <= 39;
    EXPECT_EQ(p.term.Attribute(10, x), titleCell ? kBright : kNormal) << x;
    const bool textCell = x >= 27 && x <= 50;
    EXPECT_EQ(p.term.Attribute(11, x), textCell ? kBright : kNormal) << x;
  }
  // Around the box: the title frame, empty.
  EXPECT_EQ(p.term.Row(1), TopRow());
  EXPECT_EQ(p.term.Row(9), FrameRow(""));
  EXPECT_EQ(p.term.Row(11, 1, 25), Cp437ToUtf8(kV + std::string(24, ' ')));
  EXPECT_EQ(p.term.Row(13), FrameRow(""));
  EXPECT_EQ(p.term.Row(25), BottomRow());

  ASSERT_TRUE(p.WaitAsleep());
  p.Send("x");
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 255);
  for (int r = 10; r <= 12; ++r) {
    EXPECT_EQ(p.term.Row(r), FrameRow("")) << Dump(p);
    ExpectRowAttributes(p, r, {});
  }
  EXPECT_EQ(p.term.Row(3), FrameRow("No messages signed."));
  EXPECT_EQ(p.term.Row(24), FrameRow(""));
  // Below the screen, once it is given back.
  EXPECT_EQ(p.term.Row(26), "penmark: looked for QUAYNET.DMS in " + s.root() +
                                std::string(80 - 35 - s.root().size(), ' '));
  ExpectTerminalGivenBack(p, 27);
}

// The final alert when a forward is wanted but nothing was signed:
// "Press <ESC> to abort forward." (29 characters), columns 24 to 55.
bool ForwardAlertShown(const PtyProgram& p) {
  return p.term.Row(11, 25, 53) == "Press <ESC> to abort forward." &&
         p.term.Row(10, 24, 40) == Cp437ToUtf8(kTL + "[End of PENMARK]");
}

TEST(ScreenMode, KeyAtTheForwardAlertDecidesTheForward) {
  const struct {
    const char* key;
    const char* typedAhead;
    int exitCode;
  } cases[] = {
      {"\x1b", "", 0},          // Esc cancels the forward
      {"y", " FWD\r", 0},       // any other key lets it go ahead
      {"\x1bOP", " FWD\r", 0},  // a function key is not Esc
      {"\x03", "", 255},        // Ctrl-C stops the run: nothing reaches the host
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.key + (tc.key[0] == 27 ? 1 : 0));
    SmallStation st("WW7BBS");
    PtyProgram p;
    p.Start(st.s, WithArgs({"/F"}));
    ASSERT_TRUE(p.WaitFor([&] { return ForwardAlertShown(p); })) << Dump(p);
    EXPECT_EQ(p.term.Row(24), FrameRow(Option(true, "Forward message(s) when done.")));
    EXPECT_EQ(p.term.Attribute(24, 3), kBright);
    ASSERT_TRUE(p.WaitAsleep());
    p.Send(tc.key);
    ASSERT_TRUE(p.WaitExit()) << Dump(p);
    EXPECT_EQ(p.exitCode, tc.exitCode);
    EXPECT_FALSE(ForwardAlertShown(p));
    bool stopped = false;
    for (int r = 9; r <= 22; ++r) stopped = stopped || p.term.Row(r, 2, 19) == "Stopped by SIGINT.";
    EXPECT_EQ(stopped, tc.exitCode == 255) << Dump(p);
    // The status screen stays, the alert's place restored.
    EXPECT_EQ(p.term.Row(2), FrameRow(Option(true, "Auto Detect Callsign(s)")));
    EXPECT_EQ(p.term.Row(24), FrameRow(Option(true, "Forward message(s) when done.")));
    EXPECT_EQ(p.term.Row(10, 1, 1), Cp437ToUtf8(kV));
    ExpectTerminalGivenBack(p);
    EXPECT_EQ(p.TypedAhead(), tc.typedAhead);
  }
}

TEST(ScreenMode, FinalAlertAfterSigningClosedByAKeyThatIsDropped) {
  Station s;
  s.records.push_back(MakeRecord(101, "AB1CD", "12345-AB1CD", 'N'));
  s.WriteDirectory();
  s.Put("AB1CD.HDR", DosLines({"Header of AB1CD"}));
  s.Put("AB1CD.SIG", DosLines({"73 de AB1CD"}));
  const std::string original = DosLines({"Hello there."});
  s.PutMessage(101, original);
  PtyProgram p;
  p.Start(s);
  // "Press any key or wait 10 seconds" has 32 characters: columns 22 to 57.
  ASSERT_TRUE(p.WaitFor([&] {
    return p.term.Row(11, 22, 57) == Cp437ToUtf8(kV + "Press any key or wait 10 seconds  " + kV);
  })) << Dump(p);
  EXPECT_EQ(p.term.Row(10, 22, 57), Cp437ToUtf8(kTL + "[End of PENMARK]" + Repeat(kH, 18) + kTR));
  EXPECT_EQ(p.term.Row(12, 22, 57), Cp437ToUtf8(kBL + Repeat(kH, 34) + kBR));
  ASSERT_TRUE(p.WaitAsleep());
  p.Send("q");
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_NE(s.GetMessage(101), original);
  bool summary = false;
  for (int r = 9; r <= 22; ++r) summary = summary || p.term.Row(r, 2, 21) == "1 message(s) signed.";
  EXPECT_TRUE(summary) << Dump(p);
  EXPECT_EQ(p.term.Row(11), FrameRow(p.term.Row(11, 2, 78)));  // the box has gone
  ExpectTerminalGivenBack(p);
  // The key was read: nothing is left for the next program.
  EXPECT_EQ(p.TypedAhead(), "");
}

TEST(ScreenMode, FinalAlertClosedByAKeyAfterAFatalEnd) {
  // The configuration error ends the run with 255 after its two alerts.
  Station s;
  s.Put("PENMARK.CFG", DosLines({"NO_ACD"}));
  PtyProgram p;
  p.Start(s);
  ASSERT_TRUE(p.WaitFor([&] { return p.term.Row(11).find("Automatic Call Detect (ACD) is OFF") != std::string::npos; }))
      << Dump(p);
  ASSERT_TRUE(p.WaitAsleep());
  p.Send("a");
  ASSERT_TRUE(p.WaitFor([&] { return p.term.Row(10).find("[Advisory]") != std::string::npos; })) << Dump(p);
  ASSERT_TRUE(p.WaitAsleep());
  p.Send("b");
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 255);
  EXPECT_EQ(p.term.Row(3), FrameRow("No messages signed."));
  ExpectTerminalGivenBack(p);
  EXPECT_EQ(p.TypedAhead(), "");
}

TEST(ScreenMode, TerminationSignalEndsTheRunAndGivesTheTerminalBack) {
  // The configuration warning holds the run at an alert; SIGTERM then asks
  // for the end, which comes at the next safe point after the alert.
  SmallStation st("", DosLines({"7PLUSSIGN=PLUS.SIG"}));
  PtyProgram p;
  p.Start(st.s);
  ASSERT_TRUE(p.WaitFor([&] { return p.term.Row(10).find("[Config warning:]") != std::string::npos; }))
      << Dump(p);
  ASSERT_TRUE(p.WaitAsleep());
  ASSERT_EQ(kill(p.pid, SIGTERM), 0);
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.signal, 0);
  EXPECT_EQ(p.exitCode, 255);
  // The scan never began: no status screen, only why the run ended.
  EXPECT_EQ(p.term.Row(2), FrameRow("Stopped by SIGTERM."));
  EXPECT_EQ(p.term.Row(4), FrameRow("No messages signed."));
  ExpectTerminalGivenBack(p);
}

TEST(ScreenMode, CtrlCDuringTheScanStopsTheRun) {
  // The scan halts at the alert of a message that is not there; Ctrl-C
  // closes the alert at once and ends the run before the next message.
  Station s;
  s.records.push_back(MakeRecord(101, "AB1CD", "101-AB1CD"));
  s.records.push_back(MakeRecord(102, "AB1CD", "102-AB1CD", 'N', "ALL", "WW7BBS"));
  s.WriteDirectory();
  const std::string original = DosLines({"Second message."});
  s.PutMessage(102, original);
  PtyProgram p;
  p.Start(s, WithArgs({"/F"}));
  ASSERT_TRUE(p.WaitFor([&] { return p.term.Row(11).find("File not found !") != std::string::npos; }))
      << Dump(p);
  ASSERT_TRUE(p.WaitAsleep());
  p.Send("\x03");
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.signal, 0);
  EXPECT_EQ(p.exitCode, 255);
  EXPECT_EQ(s.GetMessage(102), original);
  EXPECT_EQ(s.Get("PENMARK.BID"), "101");  // the missing message was dealt with
  EXPECT_EQ(p.term.Row(9), FrameRow("Stopped by SIGINT."));
  EXPECT_EQ(p.term.Row(11), FrameRow("No messages signed."));
  ExpectTerminalGivenBack(p);
  EXPECT_EQ(p.TypedAhead(), "");
}

TEST(ScreenMode, CtrlZGivesTheTerminalBackAndContinueDrawsTheScreenAgain) {
  SmallStation st("WW7BBS");
  PtyProgram p;
  p.jobControl = true;
  p.Start(st.s, WithArgs({"/F"}));
  ASSERT_TRUE(p.WaitFor([&] { return ForwardAlertShown(p); })) << Dump(p);
  ASSERT_TRUE(p.WaitAsleep());
  p.Send("\x1a");
  ASSERT_TRUE(p.WaitStopped()) << Dump(p);
  p.Pump(200);
  // Stopped: the terminal as it was found, the cursor shown below the screen.
  termios stopped = p.Settings();
  EXPECT_EQ(stopped.c_lflag, p.found.c_lflag);
  EXPECT_EQ(stopped.c_iflag, p.found.c_iflag);
  EXPECT_TRUE(p.term.cursorVisible);
  // The shell and whatever ran meanwhile write over the screen.
  p.term.Feed("\x1b[0m\x1b[H\x1b[2J[1]+  Stopped    penmark /F\r\n$ fg\r\n");
  ASSERT_FALSE(ForwardAlertShown(p));
  ASSERT_EQ(kill(p.programPid, SIGCONT), 0);
  // Continued: raw mode again, and the whole screen drawn anew.
  ASSERT_TRUE(p.WaitFor([&] {
    return ForwardAlertShown(p) &&
           p.term.Row(2) == FrameRow(Option(true, "Auto Detect Callsign(s)")) &&
           p.term.Row(24) == FrameRow(Option(true, "Forward message(s) when done."));
  })) << Dump(p);
  EXPECT_FALSE(p.Settings().c_lflag & ICANON);
  ASSERT_TRUE(p.WaitAsleep());
  p.Send("y");
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 0);
  ExpectTerminalGivenBack(p);
  EXPECT_EQ(p.TypedAhead(), " FWD\r");
}

TEST(ScreenMode, PlainModeOnUnfitTerminals) {
  const struct {
    const char* term;
    int columns, rows;
  } cases[] = {{"dumb", 80, 25}, {"", 80, 25}, {"xterm", 79, 25}, {"xterm", 80, 24}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.term) + " " + std::to_string(tc.columns) + "x" + std::to_string(tc.rows));
    SmallStation st("WW7BBS");
    PtyProgram p;
    p.termName = tc.term;
    p.columns = tc.columns;
    p.rows = tc.rows;
    p.Start(st.s, WithArgs({"/F"}));
    // Typed before the run: standard input is never read in plain mode.
    p.Send("abc\r");
    ASSERT_TRUE(p.WaitExit()) << p.output;
    EXPECT_EQ(p.exitCode, 0);
    EXPECT_EQ(p.output.find('\x1b'), std::string::npos) << p.output;
    EXPECT_EQ(p.output.find('\a'), std::string::npos) << p.output;
    EXPECT_NE(p.output.find("No messages signed."), std::string::npos) << p.output;
    // The final alert only asks for a key that nobody can press here.
    EXPECT_EQ(p.output.find("End of PENMARK"), std::string::npos) << p.output;
    // No key: the forward goes ahead; the line typed before is still there,
    // before it. The terminal was left in its own settings, which turn the
    // carriage return into a line end as for a typed Enter.
    EXPECT_EQ(p.TypedAhead(), "abc\n FWD\n");
  }
}

}  // namespace
