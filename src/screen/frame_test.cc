/*
 * Checks the box, option line, rule and forward line by drawing on a fake console and reading its
 * screen cells back. The fixture first fills the screen with a marker cell, so a test can compare
 * glyphs and attributes in the expected area and also show that nothing around it was written.
 * Window, cursor and attribute are compared where later output depends on them. The helpers take
 * screen positions counted from 1, while the console's cursor counts from the corner of its
 * window.
 */
#include "screen/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_machine.h"
#include "pc/codepage.h"

namespace {

constexpr uint8_t kNormal = 0x07;
constexpr uint8_t kPattern = 0x5A;

class FrameTest : public testing::Test {
 protected:
  // Tests that loop over cases call this again for each case, so that what one case drew cannot
  // satisfy or spoil the next.
  void SetUp() override {
    InitFakeMachine(&m);
    InitFakeConsole(&c, &m, false);
    c.normalAttr = kNormal;
    c.attr = kNormal;
    // Every cell starts as '.' in an attribute no drawing uses, so a cell
    // that was written shows it.
    for (auto& row : c.screen.cells)
      for (Cell& cell : row) cell = Cell{'.', kPattern};
  }
  const Cell& At(int x, int y) const { return c.screen.cells[y - 1][x - 1]; }
  // Screen row |y| from column |x1| to |x2| as UTF-8.
  std::string Row(int y, int x1, int x2) const {
    // The cells hold code page 437 bytes; converting them lets the expected rows be written as
    // readable literals, with 218 compared as "┌".
    std::string s;
    for (int x = x1; x <= x2; ++x) AppendCp437AsUtf8(&s, At(x, y).ch);
    return s;
  }
  // The cells of row |y| from |x1| to |x2| all have attribute |attr|.
  bool RowAttr(int y, int x1, int x2, uint8_t attr) const {
    for (int x = x1; x <= x2; ++x)
      if (At(x, y).attr != attr) return false;
    return true;
  }
  // Nothing written outside columns x1 to x2, rows y1 to y2.
  bool UntouchedOutside(int x1, int y1, int x2, int y2) const {
    for (int y = 1; y <= kScreenRows; ++y)
      for (int x = 1; x <= kScreenColumns; ++x) {
        bool inside = x >= x1 && x <= x2 && y >= y1 && y <= y2;
        // Character and attribute both count, so a blank written over the marker is found as well.
        if (!inside && !(At(x, y) == Cell{'.', kPattern})) return false;
      }
    return true;
  }
  // Repeats a whole string because "─" is several bytes in UTF-8, which the fill constructor of
  // std::string cannot repeat.
  static std::string Times(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  }
  FakeMachine m;
  Console c;
};

TEST_F(FrameTest, StatusScreenFrame) {
  c.attr = 0x30;  // the attribute in effect on entry
  OpenFramedWindow(&c, "PENMARK 2.5", 1, 1, 80, 25);

  // The box is 80 - 1 = 79 columns wide; less 11 for the title and 4 for corners and brackets, 64
  // are left for the line.
  EXPECT_EQ(Row(1, 1, 79), "┌[PENMARK 2.5]" + Times("─", 64) + "┐");
  EXPECT_TRUE(RowAttr(1, 1, 2, 0x30));
  // High video sets bit 8 on the attribute in effect, so 0x30 becomes 0x38; from the "]" on,
  // everything is in the normal attribute.
  EXPECT_TRUE(RowAttr(1, 3, 13, 0x38));  // the title in high video
  EXPECT_TRUE(RowAttr(1, 14, 79, kNormal));
  for (int y = 2; y <= 24; ++y) {
    EXPECT_EQ(Row(y, 1, 79), "│" + std::string(77, ' ') + "│") << "row " << y;
    EXPECT_TRUE(RowAttr(y, 1, 79, kNormal)) << "row " << y;
  }
  EXPECT_EQ(Row(25, 1, 79), "└" + Times("─", 77) + "┘");
  EXPECT_TRUE(RowAttr(25, 1, 79, kNormal));
  // Column 80 is never written, and the bottom row did not scroll the box.
  EXPECT_TRUE(UntouchedOutside(1, 1, 79, 25));

  // The inside ends at x2 - 2 = 78, because the right side stands in column 79.
  EXPECT_EQ(c.window, (ConsoleWindow{2, 2, 78, 24}));
  EXPECT_EQ(c.cursorX, 1);
  EXPECT_EQ(c.cursorY, 1);
  EXPECT_EQ(c.attr, kNormal);
  ConsoleWrite(&c, "x");
  EXPECT_EQ(At(2, 2).ch, 'x');
}

TEST_F(FrameTest, SmallBoxes) {
  struct Case {
    const char* what;
    const char* title;
    int x1, y1, x2, y2;
    std::vector<std::string> rows;  // from column x1, row y1 on
  };
  // The line in the top row is x2 - x1 less the title less 4: 10 - 6 - 4 = 0, then 7 - 1 - 4 = 2,
  // then 5 - 0 - 4 = 1.
  const Case cases[] = {
      {"title of exactly x2 - x1 - 4 characters: no line in the top row", "ABCDEF", 10, 3, 20, 6,
       {"┌[ABCDEF]┐", "│        │", "│        │", "└────────┘"}},
      {"y2 = y1 + 2: one side row", "T", 30, 5, 37, 7, {"┌[T]──┐", "│     │", "└─────┘"}},
      {"empty title", "", 1, 20, 6, 22, {"┌[]─┐", "│   │", "└───┘"}},
  };
  for (const Case& k : cases) {
    SetUp();
    OpenFramedWindow(&c, k.title, k.x1, k.y1, k.x2, k.y2);
    const int width = k.x2 - k.x1;
    for (size_t i = 0; i < k.rows.size(); ++i)
      EXPECT_EQ(Row(k.y1 + static_cast<int>(i), k.x1, k.x1 + width - 1), k.rows[i])
          << k.what << ", row " << i;
    EXPECT_TRUE(UntouchedOutside(k.x1, k.y1, k.x2 - 1, k.y2)) << k.what;
    EXPECT_EQ(c.window, (ConsoleWindow{k.x1 + 1, k.y1 + 1, k.x2 - 2, k.y2 - 1})) << k.what;
    EXPECT_EQ(c.attr, kNormal) << k.what;
  }
}

TEST_F(FrameTest, OneRowInsideTakesTextWithoutTouchingTheFrame) {
  OpenFramedWindow(&c, "T", 30, 5, 37, 7);
  // The inside is columns 31 to 35 of a single row. Four characters leave one column free, so the
  // cursor does not wrap and the row does not scroll.
  ConsoleWrite(&c, "abcd");
  EXPECT_EQ(Row(5, 30, 36), "┌[T]──┐");
  EXPECT_EQ(Row(6, 30, 36), "│abcd │");
  EXPECT_EQ(Row(7, 30, 36), "└─────┘");
}

TEST_F(FrameTest, OptionLines) {
  struct Case {
    bool on;
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {true, "Skip 7Plus", "[■] Skip 7Plus"},
      {false, "Skip 7Plus", "[ ] Skip 7Plus"},
      {true, "", "[■] "},
      {false, "", "[ ] "},
  };
  for (const Case& k : cases) {
    SetUp();
    SetWindow(&c, 2, 9, 78, 22);
    c.attr = 0x1E;
    WriteOptionLine(&c, k.on, k.text);
    // Brackets, mark and space take 4 columns. The window starts in column 2, so the last cell
    // written is column 1 + n, while the cursor stands at n + 1 within the window.
    const int n = 4 + static_cast<int>(std::string(k.text).size());
    EXPECT_EQ(Row(9, 2, 1 + n), k.shown);
    EXPECT_EQ(At(2, 9).attr, 0x1E);                   // "[" as on entry
    EXPECT_EQ(At(3, 9).attr, k.on ? 0x1E | 8 : 0x1E);  // the bright mark, or a space as on entry
    EXPECT_TRUE(RowAttr(9, 4, 1 + n, kNormal));
    EXPECT_TRUE(UntouchedOutside(2, 9, 1 + n, 9)) << "no line end: " << k.shown;
    EXPECT_EQ(c.cursorX, n + 1);
    EXPECT_EQ(c.cursorY, 1);
    EXPECT_EQ(c.attr, kNormal);
  }
}

TEST_F(FrameTest, RuleFillsTheStatusScreenRow) {
  OpenFramedWindow(&c, "PENMARK", 1, 1, 80, 25);  // inside: columns 2 to 78
  GotoXY(&c, 1, 7);
  c.attr = 0x1F;
  WriteRule(&c);
  // Window row 7 is screen row 8. The rule covers the 77 inside columns, and the final "." is the
  // marker still in column 80.
  EXPECT_EQ(Row(8, 1, 80), "│" + Times("─", 77) + "│.");
  EXPECT_TRUE(RowAttr(8, 2, 78, 0x1F));
  EXPECT_EQ(c.attr, 0x1F);  // the attribute is not changed
  // Writing the last column wraps the cursor, so a full rule ends at the start of the next row
  // without a line end.
  EXPECT_EQ(c.cursorX, 1);
  EXPECT_EQ(c.cursorY, 8);
  EXPECT_EQ(Row(9, 2, 78), std::string(77, ' '));
}

TEST_F(FrameTest, RuleOnTheLastRowScrollsTheWindow) {
  SetWindow(&c, 11, 3, 20, 5);
  ConsoleWrite(&c, "top");
  GotoXY(&c, 1, 3);
  // The tenth character fills the window's bottom right cell, and the wrap scrolls the window up
  // by one: the rule moves from screen row 5 to 4.
  WriteRule(&c);
  EXPECT_EQ(Row(2, 11, 20), "..........");
  EXPECT_EQ(Row(3, 11, 20), "..........");  // "top" scrolled away
  EXPECT_EQ(Row(4, 11, 20), Times("─", 10));
  EXPECT_EQ(Row(5, 11, 20), std::string(10, ' '));
  EXPECT_EQ(c.cursorX, 1);
  EXPECT_EQ(c.cursorY, 3);
  EXPECT_TRUE(UntouchedOutside(11, 3, 20, 5));
}

TEST_F(FrameTest, ForwardLineLeavesTheLogWhereItWas) {
  OpenFramedWindow(&c, "PENMARK", 1, 1, 80, 25);
  SetWindow(&c, 5, 9, 40, 22);
  LogWrite(&c, "line one\r\nSigning message #42 ");
  const int x = c.cursorX, y = c.cursorY;
  // Row 2 of a window whose top is 9 is screen row 10, where the log line is looked for below.
  ASSERT_EQ(y, 2);
  ShowForwardLine(&c, true, true);

  EXPECT_EQ(c.window, (ConsoleWindow{5, 9, 40, 22}));
  EXPECT_EQ(c.cursorX, x);
  EXPECT_EQ(c.cursorY, y);
  EXPECT_EQ(c.attr, kNormal);
  // The frame's side, 4 columns of brackets, mark and space, 29 of text and one untouched blank
  // make 35.
  EXPECT_EQ(Row(24, 1, 35), "│[■] Forward message(s) when done. ");
  EXPECT_EQ(At(3, 24).attr, kNormal | 8);
  EXPECT_EQ(Row(25, 1, 3), "└──");  // no line end, nothing below

  // The 20 characters already logged end in column 24, so this text must follow in columns 25 to
  // 31.
  LogWrite(&c, "Signed.");
  EXPECT_EQ(Row(10, 5, 31), "Signing message #42 Signed.");
}

TEST_F(FrameTest, ForwardMarkNeedsBothFlags) {
  struct Case {
    bool whenDone, pending;
    const char* mark;
  };
  const Case cases[] = {{false, false, " "}, {true, false, " "}, {false, true, " "}, {true, true, "■"}};
  for (const Case& k : cases) {
    SetUp();
    SetWindow(&c, 2, 9, 78, 22);
    ShowForwardLine(&c, k.whenDone, k.pending);
    EXPECT_EQ(Row(24, 2, 34), std::string("[") + k.mark + "] Forward message(s) when done.")
        << k.whenDone << k.pending;
    EXPECT_TRUE(UntouchedOutside(2, 24, 34, 24));
  }
}

TEST_F(FrameTest, PlainModeWritesNothing) {
  // The drawing functions do not test for plain mode themselves, so this holds only as long as the
  // console calls beneath them write nothing to either stream.
  InitFakeConsole(&c, &m, true);
  OpenFramedWindow(&c, "PENMARK", 1, 1, 80, 25);
  WriteOptionLine(&c, true, "Skip 7Plus\r\n");
  WriteRule(&c);
  ShowForwardLine(&c, true, true);
  EXPECT_EQ(m.out, "");
  EXPECT_EQ(m.err, "");
}

}  // namespace
