// What the status screen looks like on terminals that cannot or should not
// show all of it: without colour (NO_COLOR), without UTF-8 (a locale of
// another character set), and of exactly 25 rows, where the terminal
// scrolls by a line at the end so the shell's prompt lands below the screen.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/version.h"
#include "pc/codepage.h"
#include "pty_terminal.h"
#include "station.h"

namespace {

// A station on which nothing is signed: the run ends without waiting for a
// key, and the status screen shows every kind of option line.
void FillStation(Station* s) {
  s->records.push_back(MakeRecord(101, "AB1CD", "12345-AB1CD", 'N', "ALL", "", "Hello"));
  s->WriteDirectory();
  s->Put("PENMARK.CFG", DosLines({"SUPCALL=AB1CD EF2GH", "NOSIGN=ALL,BULL SP", "NICE_RE"}));
  s->Put("PENMARK.BID", "99999");
  s->PutMessage(101, DosLines({"Hello there."}));
}

std::string Dump(const PtyProgram& p) {
  std::string s = "\n";
  for (int r = 1; r <= p.rows; ++r) s += p.term.Row(r) + "|\n";
  return s;
}

// The parameters of every SGR sequence ("ESC [ ... m") in |output|.
std::set<std::string> SgrParameters(const std::string& output) {
  std::set<std::string> found;
  for (size_t at = 0; (at = output.find("\x1b[", at)) != std::string::npos;) {
    size_t end = at + 2;
    while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7E)) ++end;
    if (end < output.size() && output[end] == 'm') {
      const std::string params = output.substr(at + 2, end - at - 2);
      size_t from = 0;
      for (size_t semi; (semi = params.find(';', from)) != std::string::npos; from = semi + 1)
        found.insert(params.substr(from, semi - from));
      found.insert(params.substr(from));
    }
    at = end;
  }
  return found;
}

// The cells drawn in high intensity on that station's status screen: the
// title, the marks of the options that are on.
bool Bright(int row, int column) {
  const int titleEnd = 2 + int(std::string(kProgramTitle).size());
  if (row == 1) return column >= 3 && column <= titleEnd;
  if (row >= 2 && row <= 4) return column == 3;
  if (row == 6) return column == 3 || column == 33;
  if (row == 7) return column == 33;
  return false;
}

// A row of the title frame: its sides and |inside| filled to 77 columns;
// column 80 is left alone.
std::string Framed(std::string inside, const std::string& side = "|") {
  inside.resize(77, ' ');
  return side + inside + side + " ";
}

RunOptions WithEnv(const std::string& entry) {
  RunOptions o;
  o.env = {entry};
  return o;
}

const int kRowsKnown[] = {1, 2, 3, 4, 5, 6, 7, 8, 23, 24, 25};

TEST(TerminalStyle, NoColourGivesBoldForHighIntensityAndNoColours) {
  Station s;
  FillStation(&s);
  PtyProgram p;
  p.Start(s, WithEnv("NO_COLOR=1"));
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_EQ(SgrParameters(p.output), (std::set<std::string>{"0", "1", "22"})) << p.output;
  for (int r = 1; r <= 25; ++r)
    for (int x = 1; x <= 80; ++x) EXPECT_TRUE(p.term.DefaultPen(r, x)) << r << "," << x;
  for (int r : kRowsKnown)
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(p.term.Bold(r, x), Bright(r, x)) << r << "," << x;
  // The same picture.
  EXPECT_EQ(p.term.Row(2, 1, 28), Cp437ToUtf8("\xB3[\xFE] Auto Detect Callsign(s)"));
  EXPECT_TRUE(p.term.cursorVisible);
}

TEST(TerminalStyle, AnEmptyNoColourKeepsTheColours) {
  Station s;
  FillStation(&s);
  PtyProgram p;
  p.Start(s, WithEnv("NO_COLOR="));
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 0);
  // Light grey and white on black: PC attributes 7 and 15.
  EXPECT_TRUE(SgrParameters(p.output).count("37")) << p.output;
  EXPECT_TRUE(SgrParameters(p.output).count("97")) << p.output;
  for (int r : kRowsKnown)
    for (int x = 1; x <= 80; ++x) EXPECT_EQ(p.term.Attribute(r, x), Bright(r, x) ? 15 : 7) << r << "," << x;
}


TEST(TerminalStyle, WithoutUtf8TheScreenIsDrawnInAscii) {
  Station s;
  FillStation(&s);
  PtyProgram p;
  p.Start(s, WithEnv("LC_ALL=C"));
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 0);
  for (unsigned char c : p.output) ASSERT_LT(c, 128) << p.output;
  const std::string title = kProgramTitle;
  EXPECT_EQ(p.term.Row(1), "+[" + title + "]" + std::string(79 - title.size() - 4, '-') + "+ ");
  EXPECT_EQ(p.term.Row(2), Framed("[#] Auto Detect Callsign(s)"));
  EXPECT_EQ(p.term.Row(7), Framed("[ ] Add '/Ack' to P-msg       [#] Skip 7Plus"));
  EXPECT_EQ(p.term.Row(8), Framed(std::string(77, '-')));
  EXPECT_EQ(p.term.Row(24), Framed("[ ] Forward message(s) when done."));
  EXPECT_EQ(p.term.Row(25), "+" + std::string(77, '-') + "+ ");
  // Colours as usual.
  EXPECT_EQ(p.term.Attribute(2, 3), 15);
  EXPECT_EQ(p.term.Attribute(2, 1), 7);
}

TEST(TerminalStyle, OnTwentyFiveRowsTheTerminalScrollsByOneLineAtTheEnd) {
  Station s;
  FillStation(&s);
  PtyProgram p;
  p.rows = 25;
  p.Start(s);
  ASSERT_TRUE(p.WaitExit()) << Dump(p);
  EXPECT_EQ(p.exitCode, 0);
  // The title row has gone up out of sight, the rest one row higher.
  EXPECT_EQ(p.term.Row(1), Cp437ToUtf8(Framed("[\xFE] Auto Detect Callsign(s)", "\xB3")));
  EXPECT_EQ(p.term.Row(23), Cp437ToUtf8(Framed("[ ] Forward message(s) when done.", "\xB3")));
  EXPECT_EQ(p.term.Row(24), Cp437ToUtf8("\xC0" + std::string(77, '\xC4') + "\xD9") + " ");
  EXPECT_EQ(p.term.Row(25), std::string(80, ' '));
  EXPECT_EQ(p.term.CursorRow(), 25);
  EXPECT_EQ(p.term.CursorColumn(), 1);
  EXPECT_TRUE(p.term.cursorVisible);
}

}  // namespace
