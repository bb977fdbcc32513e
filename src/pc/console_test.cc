#include "pc/console.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_machine.h"

namespace {

class ConsoleTest : public testing::Test {
 protected:
  void SetUp() override {
    InitFakeMachine(&m);
    InitFakeConsole(&c, &m, false);
  }
  const Cell& At(int x, int y) const { return c.screen.cells[y - 1][x - 1]; }
  // The characters of screen row |y| from column |x1| to |x2|.
  std::string Text(int y, int x1, int x2) const {
    std::string s;
    for (int x = x1; x <= x2; ++x) s.push_back(static_cast<char>(At(x, y).ch));
    return s;
  }
  // Every screen cell outside |w| still holds the blank of a fresh console.
  bool OutsideUntouched(const ConsoleWindow& w) const {
    for (int y = 1; y <= kScreenRows; ++y)
      for (int x = 1; x <= kScreenColumns; ++x) {
        bool inside = x >= w.left && x <= w.right && y >= w.top && y <= w.bottom;
        if (!inside && !(At(x, y) == Cell{})) return false;
      }
    return true;
  }
  FakeMachine m;
  Console c;
};

TEST_F(ConsoleTest, SetWindowTakesGoodCornersAndRefusesBadOnes) {
  SetWindow(&c, 10, 5, 30, 12);
  EXPECT_EQ(c.window, (ConsoleWindow{10, 5, 30, 12}));
  GotoXY(&c, 4, 3);

  struct Bad {
    int x1, y1, x2, y2;
  };
  const Bad bad[] = {{0, 1, 80, 25},  {1, 0, 80, 25},  {1, 1, 81, 25},
                     {1, 1, 80, 26},  {31, 5, 30, 12}, {10, 13, 30, 12}};
  for (const Bad& b : bad) {
    SetWindow(&c, b.x1, b.y1, b.x2, b.y2);
    EXPECT_EQ(c.window, (ConsoleWindow{10, 5, 30, 12})) << b.x1 << "," << b.y1 << "," << b.x2 << "," << b.y2;
    // A refused window leaves the cursor alone.
    EXPECT_EQ(c.cursorX, 4);
    EXPECT_EQ(c.cursorY, 3);
  }

  // One cell is a window; a good window moves the cursor to its top-left cell.
  SetWindow(&c, 80, 25, 80, 25);
  EXPECT_EQ(c.window, (ConsoleWindow{80, 25, 80, 25}));
  EXPECT_EQ(c.cursorX, 1);
  EXPECT_EQ(c.cursorY, 1);
}

TEST_F(ConsoleTest, CursorIsRelativeToTheWindow) {
  SetWindow(&c, 10, 5, 30, 12);
  GotoXY(&c, 3, 2);
  ConsoleWrite(&c, "AB");
  EXPECT_EQ(At(12, 6).ch, 'A');
  EXPECT_EQ(At(13, 6).ch, 'B');
  EXPECT_EQ(c.cursorX, 5);
  EXPECT_EQ(c.cursorY, 2);

  // Places outside the window are ignored.
  GotoXY(&c, 22, 1);  // column 31
  GotoXY(&c, 1, 9);   // row 13
  GotoXY(&c, 0, 1);
  GotoXY(&c, 1, 0);
  EXPECT_EQ(c.cursorX, 5);
  EXPECT_EQ(c.cursorY, 2);
  GotoXY(&c, 21, 7);  // the last column, one row above the bottom
  ConsoleWrite(&c, "Z");
  EXPECT_EQ(At(30, 11).ch, 'Z');
  EXPECT_EQ(c.cursorX, 1);
  EXPECT_EQ(c.cursorY, 8);
  EXPECT_TRUE(OutsideUntouched(c.window));
}

TEST_F(ConsoleTest, WrapsAtTheRightEdgeAndScrollsOnlyTheWindow) {
  SetWindow(&c, 10, 5, 14, 7);  // 5 columns, 3 rows
  ConsoleWrite(&c, "abcdefg");
  EXPECT_EQ(Text(5, 10, 14), "abcde");
  EXPECT_EQ(Text(6, 10, 11), "fg");
  EXPECT_EQ(c.cursorX, 3);
  EXPECT_EQ(c.cursorY, 2);

  // Filling the last cell of the last row scrolls the window at once.
  ConsoleWrite(&c, "hijklmnopq");
  EXPECT_EQ(Text(5, 10, 14), "fghij");
  EXPECT_EQ(Text(6, 10, 14), "klmno");
  EXPECT_EQ(Text(7, 10, 14), "pq   ");
  EXPECT_EQ(c.cursorX, 3);
  EXPECT_EQ(c.cursorY, 3);
  EXPECT_TRUE(OutsideUntouched(c.window));
}

TEST_F(ConsoleTest, CarriageReturnAndLineFeed) {
  SetWindow(&c, 10, 5, 20, 7);
  ConsoleWrite(&c, "abc\rX");
  EXPECT_EQ(Text(5, 10, 12), "Xbc");
  // A line feed alone keeps the column.
  ConsoleWrite(&c, "\nY");
  EXPECT_EQ(At(11, 6).ch, 'Y');
  ConsoleWrite(&c, "\r\nline3\r\nline4");
  EXPECT_EQ(Text(5, 10, 12), " Y ");
  EXPECT_EQ(Text(6, 10, 14), "line3");
  EXPECT_EQ(Text(7, 10, 14), "line4");
  EXPECT_EQ(c.cursorY, 3);
  EXPECT_TRUE(OutsideUntouched(c.window));
}

TEST_F(ConsoleTest, ScrollingKeepsTheRestOfTheScreen) {
  // Text outside the window survives a scroll inside it.
  ConsoleWrite(&c, std::string(80, '#'));
  SetWindow(&c, 5, 2, 10, 3);
  c.attr = 0x1E;
  ConsoleWrite(&c, "one\r\ntwo\r\nthree");
  EXPECT_EQ(Text(1, 1, 80), std::string(80, '#'));
  EXPECT_EQ(Text(2, 5, 10), "two   ");
  EXPECT_EQ(Text(3, 5, 10), "three ");
  // The row scrolled in is blank in the current attribute.
  EXPECT_EQ(At(10, 3), (Cell{' ', 0x1E}));
  EXPECT_EQ(At(4, 3), Cell{});
  EXPECT_EQ(At(11, 2), Cell{});
}

TEST_F(ConsoleTest, ClearScreenBlanksOnlyTheWindow) {
  for (int y = 1; y <= kScreenRows; ++y)
    for (int x = 1; x <= kScreenColumns; ++x) c.screen.cells[y - 1][x - 1] = Cell{'*', 0x4F};
  SetWindow(&c, 3, 4, 6, 5);
  GotoXY(&c, 2, 2);
  c.attr = 0x17;
  ClearScreen(&c);
  EXPECT_EQ(c.cursorX, 1);
  EXPECT_EQ(c.cursorY, 1);
  for (int y = 1; y <= kScreenRows; ++y)
    for (int x = 1; x <= kScreenColumns; ++x) {
      bool inside = x >= 3 && x <= 6 && y >= 4 && y <= 5;
      EXPECT_EQ(At(x, y), inside ? (Cell{' ', 0x17}) : (Cell{'*', 0x4F})) << x << "," << y;
    }
}

TEST_F(ConsoleTest, HighVideoAndNormVideo) {
  c.normalAttr = 0x17;
  c.attr = 0x17;
  ConsoleWrite(&c, "a");
  HighVideo(&c);
  EXPECT_EQ(c.attr, 0x1F);
  ConsoleWrite(&c, "b");
  HighVideo(&c);  // already high: unchanged
  EXPECT_EQ(c.attr, 0x1F);
  c.attr = 0x42;
  NormVideo(&c);
  EXPECT_EQ(c.attr, 0x17);
  ConsoleWrite(&c, "c");
  EXPECT_EQ(At(1, 1), (Cell{'a', 0x17}));
  EXPECT_EQ(At(2, 1), (Cell{'b', 0x1F}));
  EXPECT_EQ(At(3, 1), (Cell{'c', 0x17}));
}

TEST_F(ConsoleTest, RestoreWindowKeepsTheCursorAndRefusesBadCorners) {
  SetWindow(&c, 10, 5, 30, 12);
  GotoXY(&c, 4, 3);
  const ConsoleWindow log = c.window;
  SetWindow(&c, 2, 24, 78, 25);
  RestoreWindow(&c, log);
  EXPECT_EQ(c.window, log);
  EXPECT_EQ(c.cursorX, 1);  // the cursor is not moved
  EXPECT_EQ(c.cursorY, 1);

  RestoreWindow(&c, ConsoleWindow{50, 1, 81, 25});
  RestoreWindow(&c, ConsoleWindow{20, 1, 10, 25});
  RestoreWindow(&c, ConsoleWindow{0, 0, 10, 10});
  EXPECT_EQ(c.window, log);
}

TEST_F(ConsoleTest, OutputAfterRestoreWindowStaysInsideTheWindow) {
  // The cursor of a wide window lies outside a narrow window restored under it.
  GotoXY(&c, 70, 20);
  RestoreWindow(&c, ConsoleWindow{60, 3, 65, 4});
  ConsoleWrite(&c, "xyz\r\nabc\r\n");
  EXPECT_TRUE(OutsideUntouched(c.window));
  EXPECT_GE(c.cursorX, 1);
  EXPECT_LE(c.cursorX, 6);
  EXPECT_GE(c.cursorY, 1);
  EXPECT_LE(c.cursorY, 2);
}

TEST_F(ConsoleTest, LogWriteInPlainModeGoesToStandardOutputAsUtf8) {
  InitFakeConsole(&c, &m, true);
  // 130 is e acute, 196 a box line, 254 the square.
  LogWrite(&c, "Sign\x82\xc4\xfe\r\nnext\n\rlast");
  // Written out when the console is brought up to date, in one piece.
  EXPECT_EQ(m.out, "");
  Present(&c);
  EXPECT_EQ(m.out, "Sign\u00e9\u2500\u25a0\nnext\nlast");
  LogLine(&c, "Signed.");
  // An error goes after the log written so far.
  WriteError(&c, "alert\n");
  EXPECT_EQ(m.out, "Sign\u00e9\u2500\u25a0\nnext\nlastSigned.\n");
  EXPECT_EQ(m.err, "alert\n");
}

TEST_F(ConsoleTest, ConsoleWriteWritesNothingToStandardOutput) {
  InitFakeConsole(&c, &m, true);
  ConsoleWrite(&c, "\xda[PENMARK]\xbf\r\n");
  EXPECT_EQ(m.out, "");
  // In screen mode the log is drawn, and standard output gets nothing.
  InitFakeConsole(&c, &m, false);
  LogLine(&c, "Signed.");
  EXPECT_EQ(m.out, "");
  EXPECT_EQ(Text(1, 1, 7), "Signed.");
  EXPECT_EQ(c.cursorY, 2);
}

TEST_F(ConsoleTest, PlainModeHasNoKeys) {
  InitFakeConsole(&c, &m, true);
  PressKey(&m, 'x');
  EXPECT_FALSE(KeyWaiting(&c));
  InitFakeConsole(&c, &m, false);
  EXPECT_TRUE(KeyWaiting(&c));
  EXPECT_EQ(ReadKey(&c), 'x');
  EXPECT_FALSE(KeyWaiting(&c));
}

}  // namespace
